// Addresses the page hands to the system's browser and mail client.
export const site = 'https://olix.app';
export const feedbackAddress = 'feedback@olix.app';
