// Which clipboard write gives an entry back in its best form; Shift asks for
// the plain text wherever the entry has a richer form than that.

// [operation, ...arguments] for the shell's clipboard.
export function pasteWrite(entry, plain) {
  const { type, text, addition } = entry;
  switch (type) {
    case 'I':
      return ['writeImageBase64', addition];
    case 'H':
      return plain ? ['writeText', text] : ['writeHtmlAndText', addition, text];
    case 'R':
      return plain ? ['writeText', text] : ['writeRtf', addition, text];
    case 'F':
      return plain ? ['writeText', text] : ['writeFiles', text.split('\n')];
    default:
      return ['writeText', text];
  }
}
