// The strip's shortcut held by another program when Olix starts, on a
// desktop with a system tray: Olix says so in its log, its tray's tooltip and
// its settings, and takes the shortcut as soon as the other program lets go.

#include <gtest/gtest.h>  // before Xlib, whose macros clash with it

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "child_process.hpp"
#include "files.hpp"
#include "journey.hpp"
#include "tray_display.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using olix::desktop_test::Journey;
using olix::testing_support::command_stdout;
using olix::testing_support::read_file;
using olix::testing_support::wait_for;
using olix::testing_support::wait_until;

// Another program's passive grab of Ctrl+Shift+V on the root window, with
// CapsLock and NumLock too, from its own connection; closing it lets go.
class KeyHolder {
public:
    explicit KeyHolder(const std::string& display) : display_(XOpenDisplay(display.c_str())) {
        if (display_ == nullptr) {
            return;
        }
        const KeyCode v = XKeysymToKeycode(display_, XK_v);
        for (const unsigned locks :
             {0U, unsigned{LockMask}, unsigned{Mod2Mask}, unsigned{LockMask | Mod2Mask}}) {
            XGrabKey(display_, v, ControlMask | ShiftMask | locks, DefaultRootWindow(display_),
                     False, GrabModeAsync, GrabModeAsync);
        }
        XSync(display_, False);
    }
    ~KeyHolder() { let_go(); }
    KeyHolder(const KeyHolder&) = delete;
    KeyHolder& operator=(const KeyHolder&) = delete;

    bool holds() const { return display_ != nullptr; }
    void let_go() {
        if (display_ != nullptr) {
            XCloseDisplay(display_);
            display_ = nullptr;
        }
    }

private:
    Display* display_;
};

std::size_t count(const std::string& text, std::string_view part) {
    std::size_t found = 0;
    for (std::size_t at = text.find(part); at != std::string::npos;
         at = text.find(part, at + part.size())) {
        ++found;
    }
    return found;
}

// Whether the settings' first column, in the shown strip, has red text in it.
bool settings_show_red_text(Journey& olix, const fs::path& shot) {
    if (!olix.run({"import", "-window", "root", shot.string()})) {
        return false;
    }
    // The column lies below the overlay's header bar, inside its padding.
    const int top = olix.shown_y() + 56 + 16;
    const std::string crop = "200x200+16+" + std::to_string(top);
    const std::string share =
        command_stdout("convert",
                       {shot.string(), "-crop", crop, "+repage", "-fx", "r>0.6 && r-b>0.25 ? 1 : 0",
                        "-format", "%[fx:mean]", "info:"},
                       20s);
    return !share.empty() && std::stod(share) > 0.0;
}

TEST(journey_shortcut, OneAnotherProgramHoldsIsToldAndTakenOnceItIsLetGo) {
    START_TRAY_DESKTOP(desktop);
    KeyHolder holder(desktop->display());
    ASSERT_TRUE(holder.holds());

    Journey olix(desktop->display());
    ASSERT_TRUE(olix.ready()) << olix.problem();
    const auto log = [&] { return read_file(olix.log()); };
    const std::string warning =
        "[WARN] The shortcut Ctrl+Shift+V (the strip) is taken by another program: Olix takes it "
        "as soon as it is free";
    ASSERT_TRUE(wait_until([&] { return log().find(warning) != std::string::npos; }, 30s)) << log();
    ASSERT_TRUE(wait_for<Window>([&] { return olix.probe().tray_icon(); })) << "no tray icon";
    EXPECT_TRUE(olix.tray_tooltip_shown(5s)) << "the tray has no tooltip";

    // The settings, from the tray's menu: its second item.
    const auto icon = olix.probe().tray_icon();
    olix.probe().click(*olix.probe().centre(*icon), 3);
    ASSERT_TRUE(wait_for<Window>([&] { return olix.probe().popup(olix.olix().pid()); }))
        << "no menu";
    for (const char* key : {"Up", "Up", "Up", "Return"}) {  // from the last item up
        olix.probe().stroke(key);
    }
    ASSERT_TRUE(wait_until([&] { return olix.visible(); })) << log();
    EXPECT_TRUE(
        wait_until([&] { return settings_show_red_text(olix, olix.home() / "shot.png"); }, 15s))
        << "the settings do not say it";
    // The shortcut is not Olix's yet: the tray hides the strip.
    olix.probe().click(*olix.probe().centre(*icon), 1);
    ASSERT_TRUE(olix.wait_hidden());

    // Let go: within a few seconds the shortcut is Olix's.
    holder.let_go();
    const auto freed = std::chrono::steady_clock::now();
    bool shown = false;
    while (!shown && std::chrono::steady_clock::now() - freed < 15s) {
        olix.keys({"ctrl+shift+v"});
        shown = wait_until([&] { return olix.visible(); }, 1s);
    }
    ASSERT_TRUE(shown) << log();
    EXPECT_LT(std::chrono::steady_clock::now() - freed, 10s);
    olix.keys({"ctrl+shift+v"});
    EXPECT_TRUE(olix.wait_hidden());
    EXPECT_TRUE(wait_until([&] {
        return log().find("The shortcut Ctrl+Shift+V works now") != std::string::npos;
    })) << log();
    EXPECT_FALSE(olix.tray_tooltip_shown(3s)) << "the tray still has a tooltip";
    // Said once, not at every try.
    EXPECT_EQ(count(log(), warning), 1u) << log();
}

}  // namespace
