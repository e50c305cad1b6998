import { invoke } from './core.js';

// The absolute path of `path` relative to the installed program's resource directory.
export function resolveResource(path) {
  return invoke('plugin:path|resolve_directory', { directory: 'resource', path });
}
