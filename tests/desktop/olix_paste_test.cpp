// Olix on a desktop, used as a user would: texts copied in another program,
// the global shortcut, an arrow key and Enter, and the older text lands in
// that program's entry.

#include <fcntl.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "child.hpp"
#include "olix_history.hpp"
#include "olix_process.hpp"
#include "test_support.hpp"
#include "wait.hpp"
#include "x11_probe.hpp"  // Xlib after gtest: its macros clash with gtest

#include <X11/Xatom.h>

namespace {

using namespace std::chrono_literals;
using olix::desktop_test::copy;
using olix::desktop_test::find_text;
using olix::desktop_test::past_newest_second;
using olix::desktop_test::X11Probe;
using olix::testing_support::Child;
using olix::testing_support::OlixProcess;
using olix::testing_support::wait_for;
using olix::testing_support::wait_until;

constexpr int strip_height = 300;  // at scale 1

// The next text that lands in the entry; its window gaining the focus again is no text.
std::string next_text(Child& target) {
    std::string line;
    do {
        line = target.next_line();
    } while (line == "focused");
    return line;
}

// The window the window manager calls active, if any.
std::optional<Window> active_window() {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        return std::nullopt;
    }
    std::optional<Window> active;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, left = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, DefaultRootWindow(display),
                           XInternAtom(display, "_NET_ACTIVE_WINDOW", False), 0, 1, False,
                           XA_WINDOW, &type, &format, &count, &left, &data) == Success &&
        data != nullptr) {
        if (count == 1) {
            active = *reinterpret_cast<Window*>(data);
        }
        XFree(data);
    }
    XCloseDisplay(display);
    return active;
}

// The screen's width and height.
std::pair<int, int> screen_size() {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        return {0, 0};
    }
    const std::pair size{DisplayWidth(display, DefaultScreen(display)),
                         DisplayHeight(display, DefaultScreen(display))};
    XCloseDisplay(display);
    return size;
}

bool run(const std::string& command) {
    return std::system(command.c_str()) == 0;
}

TEST(olix_paste, TheShortcutAnArrowAndEnterPasteTheOlderCopyIntoTheFocusedEntry) {
    if (std::getenv("DISPLAY") == nullptr) {
        GTEST_SKIP() << "needs an X server (scripts/with-display.sh)";
    }
    if (!run("command -v xclip >/dev/null && command -v xdotool >/dev/null")) {
        GTEST_SKIP() << "needs xclip and xdotool";
    }
    const olix::testing_support::TempHome home;
    const auto db = home.data_dir() / "olix.db";
    Child target(std::getenv("DISPLAY"), {PASTE_TARGET});
    ASSERT_EQ(target.next_line(), "focused");

    OlixProcess olix(std::getenv("DISPLAY"), home.path() / "olix.out");
    ASSERT_TRUE(olix.running()) << olix.problem();
    X11Probe probe;
    ASSERT_TRUE(probe.connected());
    const auto strip = wait_for<Window>([&] { return probe.find("Olix", olix.pid()); });
    ASSERT_TRUE(strip) << olix.output();

    // Until Olix watches the clipboard, a copy may be read and not stored:
    // the first one is made again until it is in.
    bool up = false;
    for (int attempt = 0; attempt < 10 && !up; ++attempt) {
        (void)copy("filler 0");
        up = wait_until([&] { return find_text(db, "filler 0").has_value(); }, 2s);
    }
    ASSERT_TRUE(up) << olix.output();
    // Enough entries for the strip to scroll on a 1920 px wide screen.
    for (int i = 1; i < 10; ++i) {
        const std::string text = "filler " + std::to_string(i);
        ASSERT_TRUE(copy(text)) << text << "\n" << olix.output();
        ASSERT_TRUE(wait_until([&] { return find_text(db, text).has_value(); })) << text;
    }
    // Copies of one second come in the order they were stored; these two
    // are each alone in theirs, so the newer one comes first.
    for (const std::string& text : {std::string("the older copy"), std::string("the newer copy")}) {
        wait_until([&] { return past_newest_second(db); });
        ASSERT_TRUE(copy(text)) << olix.output();
        ASSERT_TRUE(wait_until([&] { return find_text(db, text).has_value(); })) << text;
    }
    // Olix took the copies; the entry still has the keyboard.
    ASSERT_TRUE(wait_until([&] {
        const auto active = active_window();
        return active && *active != *strip;
    }));

    // The shortcut slides the strip up to the bottom edge (this window manager
    // keeps no room for a taskbar). Until the page has bound it a press does
    // nothing, so it is pressed again while the strip stays hidden.
    const auto [width, height] = screen_size();
    bool shown = false;
    for (int press = 0; press < 10 && !shown; ++press) {
        if (!probe.viewable(*strip)) {
            run("xdotool key ctrl+shift+v");
        }
        shown = wait_until(
            [&] {
                return probe.viewable(*strip) &&
                       probe.origin(*strip) == std::pair{0, height - strip_height};
            },
            3s);
    }
    ASSERT_TRUE(shown) << olix.output();
    // Shown by the shortcut, the strip has the keyboard.
    ASSERT_TRUE(wait_until([&] { return active_window() == strip; }))
        << "active " << active_window().value_or(0) << ", the strip " << *strip;

    // Scrolled one card on, the strip loads the page that starts with the
    // second newest entry, and the highlight stays on the first card. The
    // page asks for it 100 ms after the scroll; nothing outside shows when
    // it is in, so Enter waits well past that.
    probe.stroke("Right");
    std::this_thread::sleep_for(1500ms);
    probe.stroke("Return");

    EXPECT_EQ(next_text(target), "the older copy") << olix.output();
    EXPECT_TRUE(wait_until([&] { return !probe.viewable(*strip); })) << "the strip stays up";
    // Written back, the entry was captured once more.
    EXPECT_TRUE(wait_until([&] {
        const auto row = find_text(db, "the older copy");
        return row && row->updates == 1;
    }));
}

}  // namespace
