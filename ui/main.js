import { bootstrap } from './startup.js';
import { invoke, listen } from './shell/index.js';
import { installTestHook, wantsTestHook } from './testHook.js';
import './styles.css';

// Only the browser tests ask for it (see testHook.js).
const showToTests = wantsTestHook() ? installTestHook(window, { invoke, listen }) : () => {};

// A failed step leaves the rest undone and nothing shown; say why.
bootstrap({ showToTests }).catch((error) => console.error('olix: start-up stopped:', error));
