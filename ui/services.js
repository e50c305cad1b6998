// Desktop services that start once the screen is mounted: global shortcuts,
// start at login, update checks and dictation. Later work fills this in.
// context: {state, dock, tray, icons, session}
export async function startDesktopServices(_context) {}
