import { describe, expect, it } from 'vitest';
import { showAbout } from '../../../ui/strip/about.js';

describe('About Olix', () => {
  // [what, online, how opening the site ends, what happened in order]
  it.each([
    ['online, the site opens', true, null, ['open https://olix.app', 'info About Olix 0.3.2: https://olix.app opened']],
    [
      'offline, the version shows instead',
      false,
      null,
      ['info About Olix 0.3.2: offline, so https://olix.app is not opened; the settings show the version', 'settings'],
    ],
    [
      'no browser takes the link: the version shows and the log says why',
      true,
      'no application is registered for https',
      [
        'open https://olix.app',
        'warn About Olix 0.3.2: https://olix.app could not be opened (no application is registered for https); ' +
          'the settings show the version',
        'settings',
      ],
    ],
  ])('%s', async (_, online, failure, happened) => {
    const done = [];
    await showAbout({
      site: 'https://olix.app',
      version: '0.3.2',
      online: () => online,
      openSite: async (url) => {
        done.push(`open ${url}`);
        if (failure) {
          throw failure;
        }
      },
      showVersion: async () => done.push('settings'),
      info: async (line) => done.push(`info ${line}`),
      warn: async (line) => done.push(`warn ${line}`),
    });
    expect(done).toEqual(happened);
  });
});
