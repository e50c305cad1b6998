// The tray's "About Olix": the product's site in the browser. Where the site
// cannot be shown (the system is offline, or no browser takes the link), the
// window comes up with the settings, which show the version, and the log
// says why.

// site: the address; version: the program's; online(): whether the system
// has a network; openSite(url), showVersion(), info(line), warn(line) answer
// promises. Resolves when it is done; never rejects.
export async function showAbout({ site, version, online, openSite, showVersion, info, warn }) {
  const quietly = (promise) => Promise.resolve(promise).catch(() => {});
  if (!online()) {
    quietly(info(`About Olix ${version}: offline, so ${site} is not opened; the settings show the version`));
    await quietly(showVersion());
    return;
  }
  try {
    await openSite(site);
  } catch (error) {
    quietly(warn(`About Olix ${version}: ${site} could not be opened (${error}); the settings show the version`));
    await quietly(showVersion());
    return;
  }
  quietly(info(`About Olix ${version}: ${site} opened`));
}
