// The test page's script: it asks the shell which scenario to run, runs it
// and reports the outcome with `done`.
'use strict';

window.marker = Math.random();  // a reload or another document would lose it

const olix = window.webkit.messageHandlers.olix;

async function invoke(cmd, args) {
  const envelope = JSON.parse(await olix.postMessage({cmd, args}));
  if ('err' in envelope) {
    throw envelope.err;
  }
  return envelope.ok;
}

const events = [];
const waiters = [];
window.__olixDispatch = (message) => {
  events.push(message);
  for (const wake of waiters.splice(0)) {
    wake();
  }
};

// The first event of that name at or after index `from`, with its index.
function waitForEvent(name, from) {
  return new Promise((resolve) => {
    const check = () => {
      const index = events.findIndex((m, i) => i >= from && m.event === name);
      if (index >= 0) {
        resolve({index, message: events[index]});
      } else {
        waiters.push(check);
      }
    };
    check();
  });
}

// Arguments that JSON cannot carry, made here because the cases come as JSON.
const specialArgs = {
  cycle: () => {
    const o = {};
    o.self = o;
    return o;
  },
  // Deeper than the shell takes, shallow enough for JSON.stringify.
  deep: () => {
    let v = [];
    for (let i = 0; i < 1000; i++) {
      v = [v];
    }
    return {v};
  },
  // Half of a surrogate pair, as a text cut in the middle of an emoji holds it.
  loneSurrogate: () => ({text: 'ab\ud800'}),
};

function clickLink(href, target) {
  const link = document.createElement('a');
  link.href = href;
  link.target = target;
  document.body.append(link);
  link.click();
}

const scenarios = {
  async bridge(input) {
    const answers = [];
    for (const c of input.cases) {
      const message = {cmd: c.cmd};
      if ('special' in c) {
        message.args = specialArgs[c.special]();
      } else if ('args' in c) {
        message.args = c.args;
      }
      try {
        const reply = await olix.postMessage(message);
        answers.push({type: typeof reply, reply});
      } catch (e) {
        answers.push({refused: String(e.message ?? e)});
      }
    }
    const from = events.length;
    await invoke('emit', {event: 'test://ping', payload: input.payload});
    const {message} = await waitForEvent('test://ping', from);
    return {answers, event: message};
  },

  async window() {
    const r = {};
    r.hidden = await invoke('probe', {step: 'hidden'});
    r.visible_before = await invoke('plugin:window|is_visible');
    const from = events.length;
    r.show = await invoke('plugin:window|show');
    r.visible_after = await invoke('plugin:window|is_visible');
    r.shown = await invoke('probe', {step: 'shown'});
    const focus = await waitForEvent('olix://focus', from);
    r.focus = focus.message;
    r.away = await invoke('probe', {step: 'focus-away'});
    r.blur = (await waitForEvent('olix://blur', focus.index + 1)).message;
    r.hide = await invoke('plugin:window|hide');
    r.visible_end = await invoke('plugin:window|is_visible');
    r.hidden_again = await invoke('probe', {step: 'hidden'});
    return r;
  },

  async navigate(input) {
    const violations = [];
    document.addEventListener('securitypolicyviolation', (e) => violations.push(e.effectiveDirective));
    const foreign = `http://127.0.0.1:${input.port}`;
    const fetched = await fetch(foreign + '/fetch').then(() => 'answered', () => 'refused');
    const attempts = {
      location: () => {
        location.href = foreign + '/location';
      },
      open: () => window.open(foreign + '/open'),
      link: () => clickLink(foreign + '/link', '_self'),
      link_blank: () => clickLink(foreign + '/link_blank', '_blank'),
    };
    for (const name of input.attempts) {
      attempts[name]();
    }
    // A navigation that was let through would have left this document by then.
    await new Promise((resolve) => setTimeout(resolve, 500));
    const own = await fetch('/test.js');
    const missing = await fetch('/missing.js').then((r) => r.status, () => 'refused');
    return {
      href: location.href,
      marker: window.marker === input.marker ? 'same' : window.marker,
      fetched,
      violations,
      inline_ran: Boolean(window.inlineRan),
      hashed_ran: Boolean(window.hashedRan),
      policy: own.headers.get('content-security-policy'),
      type: own.headers.get('content-type'),
      missing,
    };
  },

  async store(input) {
    if (input.write !== undefined) {
      localStorage.setItem('olix-test', input.write);
    }
    return {value: localStorage.getItem('olix-test')};
  },
};

(async () => {
  let result;
  try {
    const {name, input} = await invoke('scenario');
    input.marker = window.marker;
    result = await scenarios[name](input);
  } catch (e) {
    result = {error: String(e)};
  }
  await invoke('done', result);
})();
