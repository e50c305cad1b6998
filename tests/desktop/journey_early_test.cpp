// Olix started again, and its shortcuts pressed at once, before its page is
// up: the strip's shortcut shows the strip, and a dictation tap starts a
// recording that the user's next tap stops.

#include <gtest/gtest.h>  // before Xlib, whose macros clash with it

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <chrono>
#include <string>

#include "files.hpp"
#include "journey.hpp"

namespace {

using namespace std::chrono_literals;
using olix::desktop_test::Journey;
using olix::testing_support::read_file;
using olix::testing_support::wait_until;

int grab_error = 0;

int note_error(Display*, XErrorEvent* error) {
    grab_error = error->error_code;
    return 0;
}

// Whether another client holds Ctrl+Shift+`keysym`: our own grab of it is refused.
bool held_elsewhere(const std::string& name, KeySym keysym) {
    Display* display = XOpenDisplay(name.c_str());
    if (display == nullptr) {
        return false;
    }
    const auto previous = XSetErrorHandler(note_error);
    grab_error = 0;
    XGrabKey(display, XKeysymToKeycode(display, keysym), ControlMask | ShiftMask,
             DefaultRootWindow(display), False, GrabModeAsync, GrabModeAsync);
    XSync(display, False);
    XSetErrorHandler(previous);
    XCloseDisplay(display);  // lets go of a grab that we got
    return grab_error == BadAccess;
}

std::size_t count(const std::string& text, const std::string& part) {
    std::size_t found = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++found;
    }
    return found;
}

TEST(journey_early, ShortcutsPressedBeforeThePageIsUpAreAnsweredOnceItIs) {
    Journey olix;
    NEEDS_DESKTOP(olix);
    // A first run, in which the page takes both shortcuts.
    ASSERT_TRUE(olix.show()) << olix.output();
    ASSERT_TRUE(olix.keys({"ctrl+shift+v"}));
    ASSERT_TRUE(olix.wait_hidden());
    const auto chosen = olix.db().parent_path() / "shortcuts.json";
    wait_until([&] { return read_file(chosen).find("Shift+X") != std::string::npos; }, 10s);

    ASSERT_TRUE(olix.restart()) << olix.output();
    // The shell's own grab comes within a moment of its window, before the
    // page is up: the keys are pressed as soon as it is there. Keys pressed
    // before it go to no one, so the wait is as long as a busy machine needs.
    ASSERT_TRUE(wait_until([&] { return held_elsewhere(olix.display(), XK_v); }, 20s));
    ASSERT_TRUE(olix.keys({"ctrl+shift+v", "ctrl+shift+x"}));
    EXPECT_TRUE(wait_until([&] { return olix.visible(); }, 20s))
        << "the early press never showed the strip\n"
        << olix.output();

    // The early tap started a dictation: the next tap stops it.
    const auto log = [&] { return read_file(olix.log()); };
    const std::string started = "Voice shortcut: state=Pressed recording=0";
    ASSERT_TRUE(wait_until([&] { return count(log(), started) == 1; }, 20s))
        << "the early tap never reached the page\n"
        << log();
    ASSERT_TRUE(olix.keys({"ctrl+shift+x"}));
    EXPECT_TRUE(wait_until([&] {
        return count(log(), "Voice shortcut: state=Pressed recording=") == 2;
    })) << log();
    EXPECT_EQ(count(log(), started), 1u) << "the second tap started another dictation\n" << log();
}

}  // namespace
