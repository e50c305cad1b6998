import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useCaptureCue } from '../../../ui/strip/composables/useCaptureCue.js';

// An audio element as the web view's behaves: it reads its media after it is
// made, and a play still starting when the page hides is stopped.
class FakeAudio extends EventTarget {
  static made = [];
  constructor(src) {
    super();
    this.src = src;
    this.readyState = 0;
    this.error = null;
    this.plays = [];
    this.loads = 0;
    FakeAudio.made.push(this);
  }
  play() {
    return new Promise((resolve, reject) => this.plays.push({ resolve, reject }));
  }
  removeAttribute(name) {
    if (name === 'src') {
      this.src = '';
    }
  }
  load() {
    this.loads += 1;
  }
  // The page hides while the play starts.
  abortPlay() {
    const error = new Error('The operation was aborted.');
    error.name = 'AbortError';
    this.plays.at(-1).reject(error);
  }
  metadataRead() {
    this.readyState = 1;
    this.dispatchEvent(new Event('loadedmetadata'));
  }
  end() {
    this.readyState = 4;
    this.dispatchEvent(new Event('ended'));
  }
}

const settle = () => new Promise((done) => setTimeout(done, 0));

describe('the capture sound', () => {
  let page;
  beforeEach(() => {
    FakeAudio.made = [];
    page = new EventTarget();
    vi.stubGlobal('window', page);
    vi.stubGlobal('Audio', FakeAudio);
    vi.stubGlobal('fetch', async () => ({ ok: true, blob: async () => 'mp3' }));
    vi.stubGlobal('URL', { createObjectURL: () => 'blob:olix/sound' });
  });
  afterEach(() => vi.unstubAllGlobals());

  const copied = async () => {
    page.dispatchEvent(new Event('olix:copy'));
    await settle();
    await settle();
  };
  const cue = () =>
    useCaptureCue({
      settings: { sound: true },
      tray: { flash: async () => {} },
      recording: () => false,
      prepareAfter: new Promise(() => {}),
    });

  it('lets a played element go once it ends', async () => {
    cue();
    await copied();
    const [audio] = FakeAudio.made;
    expect(audio.src).toBe('blob:olix/sound');
    audio.plays[0].resolve();
    audio.end();
    expect([audio.src, audio.loads]).toEqual(['', 1]);
  });

  // Torn down before its media was read, the element's pipeline froze the
  // web view's page for good.
  it('plays again once when the hiding page stops it, and is let go only after its media is read', async () => {
    cue();
    await copied();
    const [audio] = FakeAudio.made;
    audio.abortPlay();
    await settle();
    expect(audio.plays).toHaveLength(2);
    audio.abortPlay();
    await settle();
    expect(audio.loads).toBe(0);
    audio.metadataRead();
    expect([audio.src, audio.loads]).toEqual(['', 1]);
    // Its place is free for the next copy's sound.
    await copied();
    expect(FakeAudio.made).toHaveLength(2);
  });
});
