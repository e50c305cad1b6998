// Addresses the page hands to the system's browser and mail client.
export const site = 'https://olix.app';
export const feedbackAddress = 'feedback@olix.app';

// Base of the link-metadata service (an https URL without a trailing slash).
// Empty: copied links are stored without asking anyone about them.
export const linkMetadataBase = '';
