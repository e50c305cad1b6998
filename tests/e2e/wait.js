// Polls check() every 50 ms until it answers something truthy, and answers
// that. After `timeout` ms it throws with the text failure() gives, which may
// describe what was there instead.
export async function waitFor(check, { timeout = 15000, failure = () => 'the awaited state never came' } = {}) {
  const deadline = Date.now() + timeout;
  for (;;) {
    const found = await check();
    if (found) {
      return found;
    }
    if (Date.now() > deadline) {
      throw new Error(await failure());
    }
    await new Promise((done) => setTimeout(done, 50));
  }
}
