import { describe, expect, it } from 'vitest';
import { sendFeedback } from '../../../ui/strip/sendFeedback.js';

describe('Send feedback', () => {
  // [what, online, how opening the mail ends, what the settings say, what happened in order]
  it.each([
    ['online, the mail opens', true, null, '', ['open mailto:f@olix.app?subject=x', 'info Send feedback: the mail to f@olix.app opened']],
    [
      'offline, the settings say where to write',
      false,
      null,
      'Offline: write to f@olix.app once you are online',
      ['info Send feedback: offline, so the mail to f@olix.app is not opened'],
    ],
    [
      'no mail program takes the link: the settings and the log say why',
      true,
      'no application is registered for mailto',
      'No mail program took the link: write to f@olix.app',
      [
        'open mailto:f@olix.app?subject=x',
        'warn Send feedback: the mail to f@olix.app could not be opened (no application is registered for mailto)',
      ],
    ],
  ])('%s', async (_, online, failure, note, happened) => {
    const done = [];
    const said = await sendFeedback({
      link: 'mailto:f@olix.app?subject=x',
      address: 'f@olix.app',
      online: () => online,
      openLink: async (url) => {
        done.push(`open ${url}`);
        if (failure) {
          throw failure;
        }
      },
      info: async (line) => done.push(`info ${line}`),
      warn: async (line) => done.push(`warn ${line}`),
    });
    expect(said).toBe(note);
    expect(done).toEqual(happened);
  });

  it('never rejects, whatever the log does', async () => {
    const failing = async () => {
      throw new Error('no log');
    };
    await expect(
      sendFeedback({ link: 'mailto:x', address: 'x', online: () => false, openLink: failing, info: failing, warn: failing }),
    ).resolves.toMatch(/^Offline/);
  });
});
