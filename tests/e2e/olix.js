// Starts the headless program and a headless Chromium for the browser tests.
// Each program run gets its own HOME and XDG directories under a temporary
// directory, which is removed when it stops.

import { spawn } from 'node:child_process';
import { mkdir, mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { waitFor } from './wait.js';

const repoRoot = resolve(dirname(fileURLToPath(import.meta.url)), '../..');

// What the desktop shell sends with the page; the headless shell may send none.
export const pageCsp =
  "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; " +
  "img-src 'self' data: blob: https:; media-src 'self' data: blob:; connect-src 'self'; " +
  "object-src 'none'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

async function privateHome() {
  const root = await mkdtemp(join(tmpdir(), 'olix-e2e-'));
  const env = {
    HOME: root,
    XDG_CONFIG_HOME: join(root, 'config'),
    XDG_DATA_HOME: join(root, 'data'),
    XDG_CACHE_HOME: join(root, 'cache'),
    XDG_STATE_HOME: join(root, 'state'),
    XDG_RUNTIME_DIR: join(root, 'runtime'),
  };
  for (const [name, dir] of Object.entries(env)) {
    if (name !== 'HOME') {
      await mkdir(dir, { mode: 0o700 });
    }
  }
  await stayOffline(env.XDG_CONFIG_HOME);
  return { root, env };
}

// A loopback port that nothing listens on.
async function closedPort() {
  const server = createServer();
  await new Promise((done) => server.listen(0, '127.0.0.1', done));
  const { port } = server.address();
  await new Promise((done) => server.close(done));
  return port;
}

// The page checks for updates and the back end fetches its models at start:
// point both at a closed loopback port, so they fail at once and never leave
// the machine.
// Tests of updates write their own file before the page opens.
async function stayOffline(configHome) {
  const config = JSON.parse(await readFile(join(repoRoot, 'olix.conf.json'), 'utf8'));
  const dir = join(configHome, 'app.olix.desktop');
  await mkdir(dir, { recursive: true });
  await writeFile(
    join(dir, 'updater.json'),
    JSON.stringify({
      endpoint: `https://127.0.0.1:${await closedPort()}/Olix.json`,
      pubkey: config.plugins.updater.pubkey,
    }),
  );
  await writeFile(
    join(dir, 'models.json'),
    JSON.stringify({ base_url: `https://127.0.0.1:${await closedPort()}/models` }),
  );
}

// Starts `olix --headless --test-control` and waits for the line that says where it listens.
// settings: {file name: JSON value} written to the program's configuration
// directory before it starts; args: more arguments; env: more environment;
// prepareData(dir), before the start, with the program's data directory.
export async function startOlix({ settings = {}, args = [], env = {}, prepareData } = {}) {
  const binary = resolve(repoRoot, process.env.OLIX_BINARY ?? 'build/olix');
  const home = await privateHome();
  for (const [name, value] of Object.entries(settings)) {
    await writeFile(join(home.env.XDG_CONFIG_HOME, 'app.olix.desktop', name), JSON.stringify(value));
  }
  await prepareData?.(join(home.env.XDG_DATA_HOME, 'app.olix.desktop'));
  const { DISPLAY, WAYLAND_DISPLAY, ...inherited } = process.env;
  const child = spawn(binary, ['--headless', '--test-control', ...args], {
    env: { ...inherited, ...home.env, ...env },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let stderr = '';
  child.stderr.setEncoding('utf8');
  child.stderr.on('data', (text) => {
    stderr = (stderr + text).slice(-8000);
  });
  const exited = new Promise((done) => child.once('exit', (code, signal) => done({ code, signal })));
  const spawnFailed = new Promise((_, fail) => child.once('error', fail));

  const lines = createInterface({ input: child.stdout });
  const firstLine = new Promise((done) => lines.once('line', done));
  let line;
  try {
    line = await Promise.race([
      firstLine,
      spawnFailed,
      exited.then(({ code, signal }) => {
        throw new Error(`${binary} exited (${signal ?? code}) before printing its address:\n${stderr}`);
      }),
    ]);
  } catch (error) {
    child.kill('SIGKILL');
    await rm(home.root, { recursive: true, force: true });
    throw error;
  }
  // Later output is not needed, but must not fill the pipe.
  lines.on('line', () => {});

  const match = /^Olix headless: (http:\/\/127\.0\.0\.1:\d+)\/\?token=([0-9a-f]+)$/.exec(line);
  if (!match) {
    child.kill('SIGKILL');
    await rm(home.root, { recursive: true, force: true });
    throw new Error(`unexpected first line from ${binary}: ${JSON.stringify(line)}`);
  }
  const [, origin, token] = match;

  return {
    origin,
    token,
    // `test` installs the page's test hook, window.__olixTest (ui/testHook.js).
    url: `${origin}/?token=${token}&test`,
    home: home.root,
    stderr: () => stderr,
    // Resolves with {code, signal} once the program has ended.
    exited,

    // The shell's log of desktop calls, [{call, args}], optionally only those named.
    async calls(...names) {
      const all = await this.testControl('calls');
      return names.length === 0 ? all : all.filter(({ call }) => names.includes(call));
    },

    // Polls the call log until check(calls) answers something truthy, and answers that.
    async waitForCalls(check, timeout = 10000) {
      let calls = [];
      return waitFor(
        async () => {
          calls = await this.calls();
          return check(calls);
        },
        { timeout, failure: () => `the call log never showed what was expected:\n${JSON.stringify(calls, null, 1)}` },
      );
    },

    // POST /test/<name>: drives the shell's test doubles.
    async testControl(name, body = {}) {
      const response = await fetch(`${origin}/test/${encodeURIComponent(name)}`, {
        method: 'POST',
        headers: { 'X-Olix-Token': token, 'Content-Type': 'application/json' },
        body: JSON.stringify(body),
      });
      const envelope = await response.json();
      if ('err' in envelope) {
        throw new Error(`test control ${name}: ${envelope.err}`);
      }
      return envelope.ok;
    },

    async stop() {
      if (child.exitCode === null && child.signalCode === null) {
        child.kill('SIGTERM');
        // A program that ignores SIGTERM must not keep the test run alive.
        const forced = setTimeout(() => child.kill('SIGKILL'), 5000);
        await exited;
        clearTimeout(forced);
      }
      await rm(home.root, { recursive: true, force: true });
    },
  };
}

// Debian's Chromium, headless, with a fresh profile. Scroll bars are left on:
// layout checks depend on them.
export async function launchBrowser() {
  const profile = await mkdtemp(join(tmpdir(), 'olix-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: [
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
    ignoreDefaultArgs: ['--hide-scrollbars'],
    viewport: { width: 800, height: 600 },
  });
  return {
    context,
    async close() {
      await context.close();
      await rm(profile, { recursive: true, force: true });
    },
  };
}

// Opens the page under the desktop shell's Content-Security-Policy (unless the
// server sends its own) and records console errors, uncaught exceptions and
// policy violations from the first script on. The route makes Playwright
// intercept every request of the page, which costs each command several
// milliseconds: with firstLoadOnly it is dropped once the document is loaded,
// whose policy stays in force (a reload then gets only the server's). With
// serverPolicy the document is not intercepted at all: one that Playwright
// fulfils has no address, and Chromium then keeps it from loopback services.
export async function openPage(context, olix, { firstLoadOnly = false, serverPolicy = false } = {}) {
  const isDocument = (url) => url.origin === olix.origin && (url.pathname === '/' || url.pathname === '/index.html');
  if (!serverPolicy) {
    await context.route(isDocument, async (route) => {
      const response = await route.fetch();
      const headers = { ...response.headers() };
      headers['content-security-policy'] ??= pageCsp;
      await route.fulfill({ response, headers });
    });
  }
  const page = context.pages()[0] ?? (await context.newPage());
  const problems = [];
  page.on('console', (message) => {
    if (message.type() === 'error') {
      problems.push(`console: ${message.text()}`);
    }
  });
  page.on('pageerror', (error) => problems.push(`uncaught: ${error.message}`));
  await page.addInitScript(() => {
    window.__cspViolations = [];
    document.addEventListener('securitypolicyviolation', (event) => {
      window.__cspViolations.push(`${event.violatedDirective} ${event.blockedURI}`);
    });
  });
  await page.goto(olix.url, { waitUntil: 'load' });
  if (firstLoadOnly && !serverPolicy) {
    await context.unroute(isDocument);
  }
  return { page, problems };
}

// The desktop start-up ends by binding the voice shortcut, half a second after
// the screen is mounted; tests start from a page that is done with it, so that
// the calls they count are their own.
async function desktopStartUpOver(olix, page) {
  const voice = await page.evaluate(() =>
    window.device === 'A' || window.device === 'I' ? null : window.__olixTest?.settings()?.voice,
  );
  if (!voice) {
    return;
  }
  await olix.waitForCalls((calls) =>
    calls.some(({ call, args }) => call === 'global-shortcut.register' && args?.shortcuts?.includes(voice)),
  );
}

// The headless program and the page in a fresh Chromium, once `ready` holds in
// the page. initScript (one function or a list) runs in the page before its own scripts; prepare(olix),
// before the page is opened; firstLoadOnly and serverPolicy as for openPage;
// settings, args, env and prepareData as for startOlix. Answers {olix, page, problems, close()}.
export async function startPage({ ready, initScript, prepare, firstLoadOnly, serverPolicy, settings, args, env, prepareData, what }) {
  const olix = await startOlix({ settings, args, env, prepareData });
  const browser = await launchBrowser();
  const close = async () => {
    await browser.close();
    await olix.stop();
  };
  try {
    for (const script of [initScript ?? []].flat()) {
      await browser.context.addInitScript(script);
    }
    await prepare?.(olix);
    const { page, problems } = await openPage(browser.context, olix, { firstLoadOnly, serverPolicy });
    await page.waitForFunction(ready, null, { timeout: 15000 }).catch(async () => {
      const body = await page.content();
      throw new Error(`${what}; the program served:\n${body.slice(0, 600)}`);
    });
    await desktopStartUpOver(olix, page);
    return { olix, page, problems, close };
  } catch (error) {
    await close();
    throw error;
  }
}

// In the page: counts the answers of `app` it received in window.__appAnswers
// (a capture asks which application is in front once it hears of the change).
export function countAppAnswers() {
  window.__appAnswers = 0;
  const fetch = window.fetch.bind(window);
  window.fetch = async (resource, ...rest) => {
    const response = await fetch(resource, ...rest);
    if (String(resource) === '/ipc/app') {
      window.__appAnswers += 1;
    }
    return response;
  };
}
