import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { CHECK_EVERY_MS, createUpdateChecker, startUpdateChecks } from '../../../ui/strip/updates.js';

// An updater whose answers the test hands out one at a time.
function fakeUpdater() {
  const calls = [];
  const pending = [];
  const answer = (call) =>
    new Promise((resolve, reject) => {
      calls.push(call);
      pending.push({ call, resolve, reject });
    });
  const shell = {
    check: () => answer('check'),
    relaunch: () => answer('relaunch'),
  };
  const update = { version: '0.4.0', downloadAndInstall: () => answer('download_and_install') };
  const next = async (how = 'resolve', value = null) => {
    await vi.advanceTimersByTimeAsync(0);
    const { call, ...settle } = pending.shift();
    settle[how](value);
    await vi.advanceTimersByTimeAsync(0);
    return call;
  };
  return { shell, calls, update, next };
}

describe('checkForUpdate', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('installs an offered update without asking, then restarts', async () => {
    const updater = fakeUpdater();
    const done = createUpdateChecker(updater.shell)();
    await updater.next('resolve', updater.update);
    await updater.next();
    await updater.next();
    await expect(done).resolves.toBeUndefined();
    expect(updater.calls).toEqual(['check', 'download_and_install', 'relaunch']);
  });

  it('with nothing newer offered, installs nothing', async () => {
    const updater = fakeUpdater();
    const done = createUpdateChecker(updater.shell)();
    await updater.next('resolve', null);
    await done;
    expect(updater.calls).toEqual(['check']);
  });

  it.each([
    ['the check', ['reject'], ['check']],
    ['the download', ['resolve', 'reject'], ['check', 'download_and_install']],
    ['the restart', ['resolve', 'resolve', 'reject'], ['check', 'download_and_install', 'relaunch']],
  ])('a failure of %s ends the check quietly; the next one runs', async (_what, answers, calls) => {
    const updater = fakeUpdater();
    const checkForUpdate = createUpdateChecker(updater.shell);
    const done = checkForUpdate();
    for (const [index, how] of answers.entries()) {
      await updater.next(how, how === 'reject' ? 'an update check failed' : index === 0 ? updater.update : null);
    }
    await expect(done).resolves.toBeUndefined();
    expect(updater.calls).toEqual(calls);

    const again = checkForUpdate();
    await updater.next('resolve', null);
    await again;
    expect(updater.calls.at(-1)).toBe('check');
    expect(updater.calls).toHaveLength(calls.length + 1);
  });

  it('a check that comes while one downloads is skipped', async () => {
    const updater = fakeUpdater();
    const checkForUpdate = createUpdateChecker(updater.shell);
    const first = checkForUpdate();
    await updater.next('resolve', updater.update);
    // The download is under way.
    await checkForUpdate();
    expect(updater.calls).toEqual(['check', 'download_and_install']);
    await updater.next();
    await updater.next();
    await first;
    expect(updater.calls).toEqual(['check', 'download_and_install', 'relaunch']);
  });

  it('checks at once and then every hour, skipping the hour when the last check still runs', async () => {
    const checks = [];
    let finish;
    const checkForUpdate = createUpdateChecker({
      check: () => {
        checks.push(Date.now());
        return new Promise((resolve) => {
          finish = resolve;
        });
      },
      relaunch: async () => {},
    });
    vi.setSystemTime(0);
    const stop = startUpdateChecks(checkForUpdate);
    expect(checks).toEqual([0]);
    // The first check hangs past the hour: that hour's check does not start.
    await vi.advanceTimersByTimeAsync(CHECK_EVERY_MS);
    expect(checks).toEqual([0]);
    finish(null);
    await vi.advanceTimersByTimeAsync(CHECK_EVERY_MS);
    expect(checks).toEqual([0, 2 * CHECK_EVERY_MS]);
    finish(null);
    stop();
    await vi.advanceTimersByTimeAsync(CHECK_EVERY_MS);
    expect(checks).toHaveLength(2);
  });
});
