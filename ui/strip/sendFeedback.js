// The settings' "Send feedback": the feedback mail in the mail client. Where
// it cannot be written (the system is offline, or no mail client takes the
// link), the settings say why beside the link, and so does the log.

// link: the mail link; address: where it goes; online(): whether the system
// has a network; openLink(url), info(line), warn(line) answer promises.
// Resolves to what the settings say beside the link, '' when the mail
// opened; never rejects.
export async function sendFeedback({ link, address, online, openLink, info, warn }) {
  const quietly = (promise) => Promise.resolve(promise).catch(() => {});
  if (!online()) {
    quietly(info(`Send feedback: offline, so the mail to ${address} is not opened`));
    return `Offline: write to ${address} once you are online`;
  }
  try {
    await openLink(link);
  } catch (error) {
    quietly(warn(`Send feedback: the mail to ${address} could not be opened (${error})`));
    return `No mail program took the link: write to ${address}`;
  }
  quietly(info(`Send feedback: the mail to ${address} opened`));
  return '';
}
