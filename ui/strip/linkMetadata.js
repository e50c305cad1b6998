// What the link-metadata service says about a copied URL: the body of
// GET <base>/<url>, whatever the status. The service is asked only when a base
// is configured and the text is one absolute http(s) URL.

export const LINK_TIMEOUT_MS = 5000;
export const LINK_BODY_LIMIT = 64 * 1024;

// Lower-case scheme only: "HTTP://…" is plain text.
export function isLinkText(text) {
  return text.startsWith('http://') || text.startsWith('https://');
}

// One URL and nothing else: no white space anywhere, and it parses.
export function isSingleUrl(text) {
  if (!/^https?:\/\/\S+$/.test(text)) {
    return false;
  }
  try {
    new URL(text);
    return true;
  } catch {
    return false;
  }
}

// The first `limit` bytes of the body as text; the rest is never read. A
// character cut by the limit is left out.
async function readCapped(response, limit) {
  if (!response.body) {
    return '';
  }
  const decoder = new TextDecoder();
  const reader = response.body.getReader();
  let kept = 0;
  let text = '';
  for (;;) {
    const { value, done } = await reader.read();
    if (done) {
      return text + decoder.decode();
    }
    const chunk = value.byteLength > limit - kept ? value.subarray(0, limit - kept) : value;
    kept += chunk.byteLength;
    text += decoder.decode(chunk, { stream: true });
    if (kept >= limit) {
      reader.cancel().catch(() => {});
      return text;
    }
  }
}

// Answers lookup(text): the body text, or null when the service was not asked,
// or failed, or took longer than `timeoutMs` for the whole request and body.
export function createLinkMetadata({
  base,
  fetch = (...args) => globalThis.fetch(...args),
  timeoutMs = LINK_TIMEOUT_MS,
  limit = LINK_BODY_LIMIT,
  timers = globalThis,
} = {}) {
  const root = String(base ?? '').replace(/\/+$/, '');
  return async (text) => {
    if (root === '' || !isLinkText(text) || !isSingleUrl(text)) {
      return null;
    }
    const controller = new AbortController();
    const timer = timers.setTimeout(() => controller.abort(), timeoutMs);
    try {
      const response = await fetch(`${root}/${text}`, { signal: controller.signal });
      return await readCapped(response, limit);
    } catch {
      return null;
    } finally {
      timers.clearTimeout(timer);
    }
  };
}
