// The history strip of the built page, its keys and its entry actions,
// against the headless shell's clipboard and the program's real SQLite history.

import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { startPage } from './olix.js';

// A 1×1 PNG of one green pixel.
const tinyPng =
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR4nGMQWpDwHwADrAISCI0/MQAAAABJRU5ErkJggg==';

describe('the history strip in the headless shell', () => {
  let olix;
  let page;
  let problems;
  let close;

  const state = (read, arg) => page.evaluate(read, arg);
  const warnings = [];
  // On a timeout, says what the screen held and what the page warned about.
  const waitFor = (check, arg) =>
    page.waitForFunction(check, arg, { timeout: 15000 }).catch(async (error) => {
      const seen = await page.evaluate(() => {
        const { search, tag, h, count, status, list } = window.__olixTest.screen();
        return { search, tag, h, count, status, list: list.map(({ id, text, tag: t, updates }) => ({ id, text, tag: t, updates })) };
      });
      throw new Error(`${error.message}\nscreen: ${JSON.stringify(seen)}\nwarnings:\n${warnings.join('\n')}`);
    });
  const sql = (query, params) => page.evaluate(([q, p]) => window.__olixTest.invoke('execute', p ? { query: q, params: p } : { query: q }), [query, params]);
  const row = async (text) => {
    const [found] = await sql('SELECT tag, updates FROM olix WHERE text = ?', [text]);
    return found && { tag: found[0], updates: found[1] };
  };

  // Copies as another program would, and waits until the history and the page have it.
  async function copy(content, text = content.text) {
    const before = await state(() => window.__olixTest.screen().count ?? 0);
    await olix.testControl('clipboard', content);
    await waitFor(([wanted, count]) => window.__olixTest.screen().count > count && window.__olixTest.screen().list.some((e) => e.text === wanted), [text, before]);
  }

  // Rows that capture cannot make here (links: there is no metadata service),
  // written into the history directly.
  async function insert(type, text, addition) {
    await sql('INSERT INTO olix (type, text, addition, application, device) VALUES (?, ?, ?, ?, ?)', [type, text, addition, 'Browser', 'L']);
    await page.evaluate(() => {
      window.__olixTest.refresh();
    });
    await waitFor((wanted) => window.__olixTest.screen().list.some((e) => e.text === wanted), text);
  }

  // Until the clock is in a later second than the newest entry's time.
  async function waitForNextSecond() {
    const passed =
      "SELECT CAST(strftime('%s', 'now') AS INTEGER) > CAST(strftime('%s', max(updated_at)) AS INTEGER) FROM olix";
    while ((await sql(passed))[0][0] !== '1') {
      await new Promise((done) => setTimeout(done, 20));
    }
  }

  const card = (text) => page.locator('[data-entry]', { has: page.locator('[data-body]', { hasText: text }) });
  const cardOfType = async (type) =>
    page.locator(`[data-entry="${await state((wanted) => window.__olixTest.screen().list.find((e) => e.type === wanted).id, type)}"]`);
  const focused = () => page.evaluate(() => (document.activeElement === document.body ? 'nothing' : document.activeElement.tagName));
  const blurAll = () => page.evaluate(() => document.activeElement?.blur());
  // Highlights a card (given by its text or as a locator) with its toolbar
  // showing: the search box has had the focus and lost it, and nothing has it.
  async function highlight(which) {
    const target = typeof which === 'string' ? card(which) : which;
    // Hovering a card that is partly out of view scrolls the strip, which loads
    // the page one card on: the highlight then names another index. Hover
    // again once the page that holds the card is in.
    for (let attempt = 0; attempt < 3; attempt += 1) {
      await page.hover('input[type=search]');
      await target.hover({ position: { x: 120, y: 150 } });
      await page.waitForTimeout(300);
      const id = await target.getAttribute('data-entry');
      const settled = await page.evaluate((wanted) => String(window.__olixTest.screen().list[window.__olixTest.screen().h]?.id) === wanted, id);
      if (settled) {
        break;
      }
    }
    await page.keyboard.press('ArrowDown');
    await waitFor(() => window.__olixTest.screen().status === 'OFF');
  }

  // The calls logged from now on, once check(calls) holds for them.
  async function callsFromNow() {
    const count = (await olix.calls()).length;
    return (check) => olix.waitForCalls((all) => check(all.slice(count)) && all.slice(count));
  }

  // Sets the strip's scroll position and answers the offset that its scroll
  // event wrote (or the offset as it is, when the strip is there already).
  const scrollTo = (left) =>
    page.evaluate(
      (to) =>
        new Promise((done) => {
          const strip = document.querySelector('[data-strip]');
          if (strip.scrollLeft === to) {
            done(window.__olixTest.screen().offset);
            return;
          }
          strip.addEventListener('scroll', () => done(window.__olixTest.screen().offset), { once: true });
          strip.scrollLeft = to;
        }),
      left,
    );

  before(async () => {
    ({ olix, page, problems, close } = await startPage({
      ready: () => window.__olixTest?.settings() && Array.isArray(window.__olixTest.screen().list),
      firstLoadOnly: true,
      // The clipboard at start, which the page captures once its schema is made.
      prepare: async (started) => {
        await started.testControl('foreground', { name: 'text editor' });
        await started.testControl('clipboard', { text: 'held at start' });
      },
      what: 'start-up did not reach the desktop screen',
    }));
    page.on('console', (message) => message.type() === 'warning' && warnings.push(message.text()));
    // The window's size at scale 1.
    await page.setViewportSize({ width: 1920, height: 300 });
    await olix.waitForCalls((calls) => calls.some(({ call }) => call === 'clipboard.start_monitor'));
    // Copied after the start capture, which would otherwise count it once more.
    await waitFor(() => window.__olixTest.screen().list.some((e) => e.text === 'held at start'));
    await copy({ text: 'the entry pasted at the end' });
  });

  after(async () => {
    await close?.();
  });

  it('places every entry 252 px apart over the whole history and loads the page under the scroll position', async () => {
    for (let i = 1; i < 24; i += 1) {
      await copy({ text: `filler ${String(i).padStart(2, '0')}` });
    }
    const layout = await page.evaluate(() => {
      const strip = document.querySelector('[data-strip]');
      const left = (element) => element.getBoundingClientRect().left - strip.getBoundingClientRect().left + strip.scrollLeft;
      const cards = [...strip.querySelectorAll('[data-entry]')];
      return {
        bar: document.querySelector('[data-count]').textContent,
        barHeight: strip.getBoundingClientRect().top,
        scrollWidth: strip.scrollWidth,
        clientHeight: strip.clientHeight,
        lefts: cards.map(left),
        width: cards[0].getBoundingClientRect().width,
      };
    });
    assert.equal(layout.bar, '25 results');
    assert.equal(layout.barHeight, 56);
    assert.equal(layout.clientHeight, 236);
    // 252 px for each entry, the two paddings and one gap.
    assert.equal(layout.scrollWidth, 252 * 25 + 24 + 12);
    // A page holds what the strip's width shows and as many again, at least ten.
    assert.ok(layout.lefts.length >= 10 && layout.lefts.length <= 25, `${layout.lefts.length} cards`);
    assert.deepEqual(layout.lefts, Array.from({ length: layout.lefts.length }, (_, i) => 24 + 252 * i));
    assert.equal(layout.width, 240);

    // The offset turns k once the card of entry k - 1 has left the view.
    for (const [left, offset] of [
      [267, 0],
      [268, 1],
      [519, 1],
      [520, 2],
      [0, 0],
    ]) {
      assert.equal(await scrollTo(left), offset, `at ${left}`);
    }
    assert.equal(await scrollTo(252 * 10 + 16), 10);
    await waitFor(() => window.__olixTest.screen().list.offset === 10);
    const page10 = await page.evaluate(() => {
      const strip = document.querySelector('[data-strip]');
      const [first] = strip.querySelectorAll('[data-entry]');
      return {
        first: first.getBoundingClientRect().left - strip.getBoundingClientRect().left + strip.scrollLeft,
        leading: document.querySelector('[data-spacer=leading]').getBoundingClientRect().width,
        trailing: document.querySelector('[data-spacer=trailing]').getBoundingClientRect().width,
        cards: strip.querySelectorAll('[data-entry]').length,
      };
    });
    // The entries after the page are the trailing spacer's, 252 px each.
    const cards = Math.min(layout.lefts.length, 25 - 10);
    assert.deepEqual(page10, { first: 2544, leading: 2520, trailing: 252 * (25 - 10 - cards), cards });

    // Below 600 px of width the row turns into a column of cards as wide as the strip.
    await page.setViewportSize({ width: 599, height: 600 });
    const column = await page.evaluate(() => {
      const strip = document.querySelector('[data-strip]');
      const [first, second] = [...strip.querySelectorAll('[data-entry]')].map((c) => c.getBoundingClientRect());
      return { width: first.width, height: first.height, step: second.top - first.top, inner: strip.clientWidth - 24 };
    });
    await page.setViewportSize({ width: 1920, height: 300 });
    assert.deepEqual(column, { width: column.inner, height: 240, step: 252, inner: column.inner });
  });

  it('scrolls one card pitch per arrow key, and Escape hides the window with the strip at home', async () => {
    await scrollTo(0);
    await blurAll();
    const strip = () => state(() => ({ left: document.querySelector('[data-strip]').scrollLeft, offset: window.__olixTest.screen().offset }));
    await page.keyboard.press('ArrowRight');
    await waitFor(() => window.__olixTest.screen().offset === 1);
    assert.deepEqual(await strip(), { left: 268, offset: 1 });
    await page.keyboard.press('ArrowRight');
    await waitFor(() => window.__olixTest.screen().offset === 2);
    assert.deepEqual(await strip(), { left: 520, offset: 2 });
    await page.keyboard.press('ArrowLeft');
    await page.keyboard.press('ArrowLeft');
    await waitFor(() => window.__olixTest.screen().offset === 0);
    assert.deepEqual(await strip(), { left: 16, offset: 0 });

    await page.keyboard.press('ArrowRight');
    await waitFor(() => window.__olixTest.screen().list.offset === 1);
    const calls = await callsFromNow();
    await page.keyboard.press('Escape');
    await calls((since) => since.some(({ call }) => call === 'window.hide'));
    await waitFor(() => window.__olixTest.screen().list.offset === 0);
    assert.deepEqual(await strip(), { left: 0, offset: 0 });
  });

  it('shows each kind of entry by its type, copied HTML only ever as text', async () => {
    // Entries of one second come in the database's order: these come after every filler.
    await waitForNextSecond();
    const markup = '<b id="injected">not bold</b><img src=x onerror="window.__ran=1">';
    await copy({ text: markup });
    await copy({ text: 'the words', html: '<i id="injected-html">the words</i>' });
    await copy({ text: '#ffff00' });
    await copy({ files: ['/home/ann/report.pdf'] }, '/home/ann/report.pdf');
    await copy({ files: ['/home/ann/a.txt', '/home/ann/Photos'] }, '/home/ann/a.txt\n/home/ann/Photos');
    await copy({ image: tinyPng }, '');
    await insert('L', `${olix.origin}/article`, JSON.stringify({ title: 'An article', image: '/letter.png' }));
    await insert('L', `${olix.origin}/broken`, '<html>502 Bad Gateway</html>');

    // A picture's card says it is being taken in until its copy is there.
    await waitFor(
      () => !document.querySelector('[data-taking-in]') && [...document.images].every((image) => image.complete),
    );
    const shown = await page.evaluate(() => {
      const cards = [...document.querySelectorAll('[data-entry]')];
      const entryOf = (card) => window.__olixTest.screen().list.find((e) => String(e.id) === card.dataset.entry);
      const byType = {};
      for (const card of cards) {
        const entry = entryOf(card);
        const body = card.querySelector('[data-body]');
        (byType[entry.type] ??= []).push({
          text: body.innerText.trim(),
          application: card.querySelector('[data-application]').textContent,
          shownApplication: getComputedStyle(card.querySelector('[data-application]')).textTransform,
          images: [...body.querySelectorAll('img')].map((img) => ({ src: img.src, width: img.naturalWidth })),
          icons: [...body.querySelectorAll('i')].map((icon) => icon.className),
          style: body.firstElementChild?.getAttribute('style') ?? '',
          colour: getComputedStyle(body.firstElementChild).color,
        });
      }
      return { byType, injected: document.querySelectorAll('#injected, #injected-html').length, ran: window.__ran ?? null };
    });
    assert.equal(shown.injected, 0);
    assert.equal(shown.ran, null);
    const texts = shown.byType.T.map(({ text }) => text);
    assert.ok(texts.includes(markup), texts.join('\n'));
    assert.equal(shown.byType.T[0].application, 'text editor');
    assert.equal(shown.byType.T[0].shownApplication, 'capitalize');
    assert.deepEqual(shown.byType.H.map(({ text }) => text), ['the words']);

    const [colour] = shown.byType.C;
    assert.equal(colour.text, '#ffff00');
    assert.equal(colour.style, 'color: rgb(0, 0, 0); background: rgb(255, 255, 0);');

    const files = Object.fromEntries(shown.byType.F.map((f) => [f.text.split('\n')[0], f]));
    assert.deepEqual(files['report.pdf'].icons, ['shrink-0 text-[90px] i-[ph/file-fill] text-blue-600']);
    assert.match(files['report.pdf'].text, /^report\.pdf\n\/home\/ann$/);
    assert.deepEqual(files['2 files'].icons, ['shrink-0 text-[90px] i-[ph/files-fill] text-yellow-600']);

    assert.deepEqual(shown.byType.I[0].images, [{ src: `data:image/png;base64,${tinyPng}`, width: 1 }]);

    const links = Object.fromEntries(shown.byType.L.map((l) => [l.text.split('\n').at(-1), l]));
    assert.equal(links[`${olix.origin}/article`].text, `An article\n${olix.origin}/article`);
    assert.deepEqual(links[`${olix.origin}/article`].images, [{ src: `${olix.origin}/letter.png`, width: 512 }]);
    // Metadata that is not JSON: no title, no preview, the URL still there.
    assert.equal(links[`${olix.origin}/broken`].text, `${olix.origin}/broken`);
    assert.deepEqual(links[`${olix.origin}/broken`].images, []);

    // The toolbar of the highlighted image: its size and type.
    await highlight(await cardOfType('I'));
    const toolbar = await page.evaluate(() => {
      const bar = document.querySelector('[data-toolbar]');
      return { size: bar.querySelector('[data-size]').textContent, bars: document.querySelectorAll('[data-toolbar]').length };
    });
    assert.deepEqual(toolbar, { size: '1×1', bars: 1 });
    // Hovering the search box focuses it, which hides every toolbar.
    await page.hover('input[type=search]');
    assert.equal(await focused(), 'INPUT');
    assert.equal(await page.locator('[data-toolbar]').count(), 0);
  });

  it('searches what is typed anywhere, and filters by button and by key', async () => {
    await blurAll();
    await page.keyboard.type('fill');
    assert.equal(await focused(), 'INPUT');
    assert.equal(await page.inputValue('input[type=search]'), 'fill');
    await waitFor(() => window.__olixTest.screen().count === 23);
    await page.keyboard.type('er 07');
    await waitFor(() => window.__olixTest.screen().count === 1 && window.__olixTest.screen().list[0]?.text === 'filler 07');

    // The first Escape clears the search and keeps the window.
    const before = (await olix.calls()).length;
    await page.keyboard.press('Escape');
    await waitFor(() => window.__olixTest.screen().count > 24);
    assert.equal(await focused(), 'nothing');
    assert.deepEqual((await olix.calls()).slice(before).filter(({ call }) => call === 'window.hide'), []);

    // Tab from nothing reaches the search box, and Tab again leaves it.
    await page.keyboard.press('Tab');
    assert.equal(await focused(), 'INPUT');
    await page.keyboard.press('Tab');
    assert.equal(await focused(), 'nothing');

    // A search that names an application finds its entries too, once a
    // focus of the window has read the names.
    await page.evaluate(() => window.dispatchEvent(new Event('focus')));
    await waitFor(() => window.__olixTest.screen().applications.includes('Browser'));
    await page.keyboard.type('browser');
    await waitFor(() => window.__olixTest.screen().count === 2);
    await page.keyboard.press('Escape');
    await waitFor(() => window.__olixTest.screen().search === '' && window.__olixTest.screen().count > 24);

    await page.click('[data-filter="8"]');
    await waitFor(() => window.__olixTest.screen().tag === 8 && window.__olixTest.screen().count === 1);
    assert.deepEqual(await state(() => window.__olixTest.screen().list.map((e) => e.text)), ['#ffff00']);
    assert.equal(await page.locator('[data-filter="8"]').evaluate((b) => b.classList.contains('bg-gray-900')), true);
    await page.click('[data-filter="8"]');
    await waitFor(() => window.__olixTest.screen().tag === 0);

    await page.keyboard.press('Meta+Digit6');
    await waitFor(() => window.__olixTest.screen().tag === 6 && window.__olixTest.screen().count === 2);
    await page.keyboard.press('Meta+ArrowLeft');
    await waitFor(() => window.__olixTest.screen().tag === 5 && window.__olixTest.screen().count === 1);
    // A category switched off hides its button; its key still filters.
    await page.evaluate(() => {
      window.__olixTest.settings().categories['7'] = false;
    });
    await page.keyboard.press('Meta+Digit7');
    await waitFor(() => window.__olixTest.screen().tag === 7 && window.__olixTest.screen().count === 2);
    assert.equal(await page.locator('[data-filter="7"]').isVisible(), false);
    await page.evaluate(() => {
      window.__olixTest.settings().categories['7'] = true;
    });
    await page.keyboard.press('Meta+Digit7');
    await waitFor(() => window.__olixTest.screen().tag === 0 && window.__olixTest.screen().count > 24);
  });

  it('bookmarks and deletes the highlighted entry by keys and by its toolbar', async () => {
    await blurAll();
    await page.keyboard.type('filler 0');
    await waitFor(() => window.__olixTest.screen().count === 9);
    await highlight('filler 03');
    const id = await card('filler 03').getAttribute('data-entry');
    const header = () => card('filler 03').locator('[data-application]').evaluate((e) => e.parentElement.className);

    await page.keyboard.press('Control+Digit1');
    await waitFor((wanted) => window.__olixTest.screen().list.find((e) => String(e.id) === wanted)?.tag === 1, id);
    assert.match(await header(), /bg-red-500/);
    // The same bookmark again takes it off; a digit without a colour shows blue.
    await page.keyboard.press('Control+Digit1');
    await waitFor((wanted) => window.__olixTest.screen().list.find((e) => String(e.id) === wanted)?.tag === 0, id);
    await page.keyboard.press('Control+Digit7');
    await waitFor((wanted) => window.__olixTest.screen().list.find((e) => String(e.id) === wanted)?.tag === 7, id);
    assert.match(await header(), /bg-blue-600/);

    // The toolbar's yellow bookmark.
    await card('filler 03').locator('[data-bookmark="2"]').click();
    await waitFor((wanted) => window.__olixTest.screen().list.find((e) => String(e.id) === wanted)?.tag === 2, id);
    assert.match(await header(), /bg-yellow-500/);
    assert.equal((await row('filler 03')).tag, '2');

    // Backspace in the search box edits the search and deletes nothing.
    const count = await state(() => window.__olixTest.screen().count);
    await page.keyboard.press('ArrowUp');
    await page.keyboard.type('zz');
    await page.keyboard.press('Backspace');
    assert.equal(await page.inputValue('input[type=search]'), 'filler 0z');
    await page.keyboard.press('Backspace');
    await waitFor((n) => window.__olixTest.screen().search === 'filler 0' && window.__olixTest.screen().count === n, count);

    // With nothing focused it deletes the highlighted entry.
    await highlight('filler 03');
    await blurAll();
    await page.keyboard.press('Backspace');
    await waitFor((n) => window.__olixTest.screen().count === n - 1, count);
    assert.equal(await row('filler 03'), undefined);

    await highlight('filler 04');
    await card('filler 04').locator('[data-delete]').click();
    await waitFor((n) => window.__olixTest.screen().count === n - 2, count);
    assert.equal(await row('filler 04'), undefined);
    await page.keyboard.press('ArrowUp');
    await page.keyboard.press('Escape');
    await waitFor(() => window.__olixTest.screen().search === '' && window.__olixTest.screen().count > 24);
  });

  it('pastes with Enter and with a double-click: the entry goes back on the clipboard, the window hides, then the keys go out', async () => {
    const target = 'the entry pasted at the end';
    await blurAll();
    await page.keyboard.type('pasted at');
    await waitFor(() => window.__olixTest.screen().count === 1);
    await highlight(target);
    await page.keyboard.press('Control+Digit3');
    await waitFor(() => window.__olixTest.screen().list[0]?.tag === 3);
    await page.click('[data-filter="3"]');
    await waitFor(() => window.__olixTest.screen().tag === 3);

    let calls = await callsFromNow();
    await blurAll();
    await page.keyboard.press('Enter');
    let since = await calls((all) => all.some(({ call }) => call === 'olixa'));
    const order = since.filter(({ call }) => ['clipboard.write', 'window.hide', 'olixa'].includes(call));
    // The view's reset hides the window and the paste hides it again at once,
    // before the keys: both hides are in, first ones first.
    assert.deepEqual([...new Set(order.map(({ call }) => call))], ['clipboard.write', 'window.hide', 'olixa']);
    assert.deepEqual(order[0].args, { text: target });
    // Ready for the next time: no search, first page, the filter still set.
    assert.deepEqual(await state(() => [window.__olixTest.screen().search, window.__olixTest.screen().offset, window.__olixTest.screen().h, window.__olixTest.screen().tag]), ['', 0, 0, 3]);
    // The write-back is captured as one more repeat, which brings the entry to the front.
    await waitFor(() => window.__olixTest.screen().list[0]?.updates === 1);
    assert.equal((await row(target)).updates, '1');
    await page.click('[data-filter="3"]');
    await waitFor((text) => window.__olixTest.screen().tag === 0 && window.__olixTest.screen().count > 20 && window.__olixTest.screen().list[0]?.text === text, target);

    // A double-click on another card pastes that one; Shift keeps an HTML entry plain.
    await highlight('the words');
    calls = await callsFromNow();
    await card('the words').dblclick({ position: { x: 120, y: 150 }, modifiers: ['Shift'] });
    since = await calls((all) => all.some(({ call }) => call === 'olixa'));
    assert.deepEqual(since.find(({ call }) => call === 'clipboard.write').args, { text: 'the words' });
    // Its plain text alone is a repeat of the HTML entry.
    await waitFor(() => window.__olixTest.screen().list.some((e) => e.text === 'the words' && e.updates === 1));

    await highlight('the words');
    calls = await callsFromNow();
    await card('the words').dblclick({ position: { x: 120, y: 150 } });
    since = await calls((all) => all.some(({ call }) => call === 'olixa'));
    assert.deepEqual(since.find(({ call }) => call === 'clipboard.write').args, {
      text: 'the words',
      html: '<i id="injected-html">the words</i>',
    });
    await waitFor(() => window.__olixTest.screen().list.some((e) => e.text === 'the words' && e.updates === 2));

    // A double-click on the toolbar pastes nothing.
    await highlight('the words');
    const before = (await olix.calls()).length;
    await card('the words').locator('[data-toolbar] [data-size]').dblclick();
    await copy({ text: 'marker after the toolbar' });
    assert.deepEqual((await olix.calls()).slice(before).filter(({ call }) => call === 'clipboard.write' || call === 'olixa'), []);
  });

  it('keeps the settings from the tray open through the focus that follows the show', async () => {
    const calls = await callsFromNow();
    await olix.testControl('menu', { id: 'settings' });
    await calls((all) => all.some(({ call }) => call === 'window.show'));
    assert.equal(await state(() => window.__olixTest.settings().open), true);
    // The show's focus, after which the overlay is still there.
    await page.evaluate(() => window.dispatchEvent(new Event('focus')));
    assert.equal(await state(() => window.__olixTest.settings().open), true);
    assert.equal(await page.locator('[data-overlay=settings]').isVisible(), true);
    // Escape closes it and gives the search box the focus; the window stays.
    await blurAll();
    await page.keyboard.press('Escape');
    assert.equal(await state(() => window.__olixTest.settings().open), false);
    assert.equal(await focused(), 'INPUT');

    // Any other focus closes the settings, and the names of the applications are read again.
    await page.click('[data-settings]');
    assert.equal(await state(() => window.__olixTest.settings().open), true);
    await sql("UPDATE olix SET application = 'renamed app' WHERE text = 'filler 06'");
    await page.evaluate(() => window.dispatchEvent(new Event('focus')));
    assert.equal(await state(() => window.__olixTest.settings().open), false);
    await waitFor(() => window.__olixTest.screen().applications.includes('renamed app'));
    // Chromium asks for a site icon, which the page does not have.
    assert.deepEqual(problems.filter((line) => !/status of 404/.test(line)), []);
  });

  it('shows a large picture on its card as a copy scaled down to what the card shows', async () => {
    // Noise, so that the PNG stays far larger than what is shown from its base64 as it is.
    const picture = await page.evaluate(() => {
      const canvas = document.createElement('canvas');
      canvas.width = 1200;
      canvas.height = 600;
      const context = canvas.getContext('2d');
      const noise = context.createImageData(canvas.width, canvas.height);
      for (let i = 0; i < noise.data.length; i += 1) {
        noise.data[i] = i % 4 === 3 ? 255 : (i * 2654435761) >>> 24;
      }
      context.putImageData(noise, 0, 0);
      return canvas.toDataURL('image/png').slice('data:image/png;base64,'.length);
    });
    assert.ok(picture.length > 128 * 1024, `${picture.length} characters`);
    await copy({ image: picture }, '');
    const [[id]] = await sql("SELECT max(id) FROM olix WHERE type = 'I'");
    await waitFor((wanted) => {
      const img = document.querySelector(`[data-entry="${wanted}"] [data-body] img`);
      return img?.complete && img.naturalWidth > 0;
    }, id);
    const shown = await page.evaluate((wanted) => {
      const img = document.querySelector(`[data-entry="${wanted}"] [data-body] img`);
      return { scheme: img.src.split(':')[0], width: img.naturalWidth, height: img.naturalHeight };
    }, id);
    assert.deepEqual(shown, { scheme: 'data', width: 480, height: 240 });
    // The copy is kept with the entry, with the picture's own size.
    assert.deepEqual(await sql('SELECT width, height FROM olix_thumb WHERE id = ?', [id]), [['1200', '600']]);
    assert.deepEqual(problems.filter((line) => !/status of 404/.test(line)), []);
  });
});
