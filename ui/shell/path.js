import { invoke } from './core.js';

// The absolute path of `path` relative to the installed program's resource directory.
export function resolveResource(path) {
  return invoke('plugin:path|resolve_directory', { directory: 'resource', path });
}

// The absolute path of `path` in the application's data directory, where the history lies.
export function resolveData(path) {
  return invoke('plugin:path|resolve_directory', { directory: 'appData', path });
}
