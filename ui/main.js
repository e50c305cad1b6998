import { bootstrap } from './startup.js';
import { invoke, listen } from './shell/index.js';
import './styles.css';

// The browser tests drive the bridge through this.
window.__olix = { invoke, listen };

// A failed step leaves the rest undone and nothing shown; say why.
bootstrap().catch((error) => console.error('olix: start-up stopped:', error));
