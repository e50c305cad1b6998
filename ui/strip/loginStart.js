// Start at login follows the setting `autoStart`.

// shell: {isEnabled, enable, disable}. Waits only for the question; the
// change is not awaited. A refused question rejects, and start-up ends there.
export async function reconcileLoginStart(autoStart, shell) {
  const enabled = await shell.isEnabled();
  if (!enabled && autoStart) {
    shell.enable().catch(() => {});
  } else if (enabled && !autoStart) {
    shell.disable().catch(() => {});
  }
}
