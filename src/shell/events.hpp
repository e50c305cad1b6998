#pragma once
// Names of the events the shell itself sends to the page.

namespace olix::shell {

// The main window lost / gained the input focus (payload null).
inline constexpr const char* window_blur_event = "olix://blur";
inline constexpr const char* window_focus_event = "olix://focus";

// Another program's grab took the keyboard from the main window for a moment
// (a window manager's shortcut, say): keys pressed meanwhile, and the release
// of a held modifier, went there (payload null).
inline constexpr const char* keyboard_grab_event = "olix://keyboard-grab";

// Olix was started again while it runs: the page shows its strip (payload null).
inline constexpr const char* show_request_event = "olix://show";

// The desktop's work area or a monitor may have changed: the page docks the
// strip again (payload null).
inline constexpr const char* work_area_event = "olix://work-area";

// The clipboard changed while the monitor runs; payload {"snapshot": N}, the
// number that the page's reads of this change name.
inline constexpr const char* clipboard_event = "olix://clipboard";

}  // namespace olix::shell
