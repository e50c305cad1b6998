// Update checks: at start and then every hour. An offered update is
// downloaded and installed without asking, and the program restarts into it.

export const CHECK_EVERY_MS = 3_600_000;

// shell: {check() → update with downloadAndInstall(), or null; relaunch()}.
// Answers checkForUpdate, which resolves when the check (and any
// installation) is over and never rejects: a failure waits for the next check.
export function createUpdateChecker(shell) {
  let running = false;
  return async function checkForUpdate() {
    // A slow download can outlast the hour; the check that comes meanwhile is skipped.
    if (running) {
      return;
    }
    running = true;
    try {
      const update = await shell.check();
      if (update) {
        await update.downloadAndInstall();
        await shell.relaunch();
      }
    } catch {
      // Nothing to tell the user; the timer brings the next try.
    } finally {
      running = false;
    }
  };
}

// Checks now and then every hour from now. Answers the function that stops the timer.
export function startUpdateChecks(checkForUpdate) {
  checkForUpdate();
  const timer = setInterval(checkForUpdate, CHECK_EVERY_MS);
  return () => clearInterval(timer);
}
