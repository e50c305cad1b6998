// The mail link of "Send feedback". Encoded, so that the emoji, the line
// feeds and any "&" reach the mail client intact.
export function feedbackLink(address, version, identifier) {
  const subject = '❤️ Olix 💬';
  const body = `${'\n'.repeat(8)}Thanks !\n> Version: ${version}\n> Identifier: ${identifier}\n`;
  return `mailto:${address}?subject=${encodeURIComponent(subject)}&body=${encodeURIComponent(body)}`;
}
