// What the cards of file lists and links show, read from their entries.

export const FILES_ICON = 'i-[ph/files-fill] text-yellow-600';
export const FILE_ICON = 'i-[ph/file-fill] text-blue-600';
export const FOLDER_ICON = 'i-[ph/folder-fill] text-yellow-600';

// {name, path, icon}: several paths show as a count, one as its last part and
// the folder it is in; a name with a lower-case extension is a file.
export function fileInfo(entry, device = globalThis.window?.device) {
  const separator = device === 'W' ? '\\' : '/';
  const lines = String(entry?.text ?? '').split('\n');
  if (lines.length > 1) {
    return { name: `${lines.length} files`, icon: FILES_ICON };
  }
  const parts = lines[0].split(separator);
  const name = parts.pop();
  return {
    name,
    path: parts.join(separator),
    icon: /\.[a-z]+$/.test(name) ? FILE_ICON : FOLDER_ICON,
  };
}

const filled = (value) => typeof value === 'string' && value !== '';

// {title, image} from the metadata stored with a link, {} when it cannot be
// used: no JSON object, or no absolute URL to resolve its image against.
export function linkInfo(entry) {
  let metadata;
  let origin;
  try {
    metadata = JSON.parse(entry?.addition);
    origin = new URL(entry?.text).origin;
  } catch {
    return {};
  }
  if (metadata === null || typeof metadata !== 'object') {
    return {};
  }
  let image = [metadata.image, metadata.icon, metadata.favicon].find(filled) ?? '';
  if (image.startsWith('/')) {
    image = `${origin}/${image.slice(1)}`;
  }
  return { title: metadata.title, image };
}
