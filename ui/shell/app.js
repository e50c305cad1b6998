import { invoke } from './core.js';

// The program's version, e.g. "0.3.2".
export function getVersion() {
  return invoke('plugin:app|version');
}
