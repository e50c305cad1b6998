// Addresses the page hands to the system's browser and mail client.
export const site = 'https://olix.app';
export const feedbackAddress = 'feedback@olix.app';

// Base of the link-metadata service, a user setting that the shell hands the
// page before its first script (links.json in the user's configuration
// directory; see the README). Empty: copied links are stored without asking
// anyone about them.
export function linkMetadataBase(settings = globalThis.window?.__olixSettings) {
  const base = settings?.linkMetadataBase;
  return typeof base === 'string' ? base : '';
}
