// Pieces of the back end's answers that the page reads to tell what
// happened. The back end keeps the same texts in
// src/common/answer_texts.hpp; a test checks that the two agree.

// How the poll says that the listener lost its microphone and ended.
export const STREAM_ERROR = 'Stream error: ';
// init_status once the preparation has ended without a model it needed.
export const FAILED_STATUS = 'failed: ';
// init_status once every model the preparation prepares has loaded.
export const READY_STATUS = 'ready';
// In a refused shortcut register: another program holds the keys, so the
// page tries again until they are free.
export const SHORTCUT_TAKEN = ' is taken by another program';
