import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import { FAILED_STATUS, READY_STATUS, SHORTCUT_TAKEN, STREAM_ERROR } from '../../ui/answerTexts.js';

// The back end writes these texts and the live screen reads them: both keep
// them in one file each, and here the page's copy is held to the back end's.
const header = readFileSync(new URL('../../src/common/answer_texts.hpp', import.meta.url), 'utf8');
const backEnd = Object.fromEntries(
  [...header.matchAll(/constexpr std::string_view (\w+) = "([^"]*)";/g)].map(([, name, text]) => [name, text]),
);

describe('the texts of answers that the page reads', () => {
  it('agree with the back end', () => {
    expect(backEnd).toEqual({
      stream_error: STREAM_ERROR,
      failed: FAILED_STATUS,
      ready: READY_STATUS,
      shortcut_taken: SHORTCUT_TAKEN,
    });
  });
});
