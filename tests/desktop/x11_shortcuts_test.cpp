// System-wide shortcuts over X11 against a real X server (Xvfb with openbox):
// keys typed by xdotool reach the grab whatever the lock keys, a held key is
// one press and one release, a grab held by another client is reported as
// taken, and unregistering gives the keys back.

// Before Xlib, whose None macro would clash with GoogleTest's own None.
#include <gtest/gtest.h>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "child_process.hpp"
#include "shell/accelerator.hpp"
#include "shell/gtk/x11_shortcuts.hpp"
#include "wait.hpp"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
namespace shell = olix::shell;
using olix::testing_support::command_stdout;

// Runs xdotool with `args`, waiting until it is done.
void xdotool(const std::vector<std::string>& args) {
    command_stdout("xdotool", args, 10s);
}

std::vector<shell::Shortcut> shortcuts(const std::vector<std::string>& texts) {
    std::vector<shell::Shortcut> list;
    for (const std::string& text : texts) {
        auto accelerator = shell::parse_accelerator(text);
        EXPECT_TRUE(accelerator) << text;
        list.push_back({text, accelerator.value_or(shell::Accelerator{})});
    }
    return list;
}

// The error code of the last failed request on a display; Xlib's handler takes no context.
thread_local int last_error = 0;

int note_error(Display*, XErrorEvent* error) {
    last_error = error->error_code;
    return 0;
}

// Another X client: its own connection, grabbing keys as another program would.
class OtherClient {
public:
    OtherClient() : display_(XOpenDisplay(nullptr)) {}
    ~OtherClient() {
        if (display_ != nullptr) {
            XCloseDisplay(display_);
        }
    }
    OtherClient(const OtherClient&) = delete;
    OtherClient& operator=(const OtherClient&) = delete;

    bool connected() const { return display_ != nullptr; }

    // Grabs Ctrl+Shift+`keysym` with `locks` (LockMask, Mod2Mask for NumLock);
    // true when the server allowed it.
    bool grab(KeySym keysym, unsigned modifiers, unsigned locks = 0) {
        const auto previous = XSetErrorHandler(note_error);
        last_error = 0;
        XGrabKey(display_, XKeysymToKeycode(display_, keysym), modifiers | locks,
                 DefaultRootWindow(display_), False, GrabModeAsync, GrabModeAsync);
        XSync(display_, False);
        XSetErrorHandler(previous);
        return last_error == 0;
    }
    // True when every lock variant of the combination can be grabbed (and then is).
    bool grab_every_variant(KeySym keysym, unsigned modifiers) {
        for (const unsigned locks :
             {0U, unsigned{LockMask}, unsigned{Mod2Mask}, unsigned{LockMask | Mod2Mask}}) {
            if (!grab(keysym, modifiers, locks)) {
                return false;
            }
        }
        return true;
    }
    void ungrab_all() {
        XUngrabKey(display_, AnyKey, AnyModifier, DefaultRootWindow(display_));
        XSync(display_, False);
    }
    // The locked modifiers now (LockMask for CapsLock, Mod2Mask for NumLock).
    unsigned locked() {
        XkbStateRec state{};
        XkbGetState(display_, XkbUseCoreKbd, &state);
        return state.locked_mods;
    }

private:
    Display* display_;
};

struct Heard {
    std::string shortcut;
    std::string state;
    bool operator==(const Heard&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Heard& heard) {
    return out << heard.shortcut << " " << heard.state;
}

class x11_shortcuts : public testing::Test {
protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) {
            GTEST_SKIP() << "needs an X server (scripts/with-display.sh)";
        }
        if (command_stdout("sh", {"-c", "command -v xdotool"}, 5s).empty()) {
            GTEST_SKIP() << "needs xdotool";
        }
        gdk_set_allowed_backends("x11");
        ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
        ASSERT_TRUE(other_.connected());
        host_ = std::make_unique<shell::gtk::X11Shortcuts>(gdk_display_get_default());
        // Pressed last in each test: once its Released is in, so is everything typed before.
        ASSERT_TRUE(host_->register_shortcuts(shortcuts({marker}), record(), ""));
    }
    void TearDown() override {
        host_.reset();
        other_.ungrab_all();
    }

    shell::ChannelSend record() {
        return [this](const json& message) {
            EXPECT_TRUE(message["id"].is_number_integer()) << message.dump();
            heard_.push_back({message["shortcut"], message["state"]});
        };
    }

    // Everything heard up to the marker's tap, which then ends the list.
    std::vector<Heard> heard_until_marker() {
        xdotool({"key", "ctrl+alt+m"});
        const Heard end{marker, "Released"};
        if (olix::testing_support::wait_until([&] {
                while (g_main_context_iteration(nullptr, FALSE)) {
                }
                return !heard_.empty() && heard_.back() == end;
            })) {
            std::vector<Heard> before(heard_.begin(), heard_.end() - 2);
            heard_.clear();
            return before;
        }
        ADD_FAILURE() << "the marker shortcut never came";
        return std::exchange(heard_, {});
    }

    static constexpr const char* marker = "Ctrl+Alt+M";
    static constexpr const char* paste = "CommandOrControl+Shift+V";
    const std::vector<Heard> tapped{{paste, "Pressed"}, {paste, "Released"}};

    OtherClient other_;
    std::unique_ptr<shell::gtk::X11Shortcuts> host_;
    std::vector<Heard> heard_;
};

TEST_F(x11_shortcuts, AKeyTypedGivesOnePressedThenOneReleased) {
    ASSERT_TRUE(host_->register_shortcuts(shortcuts({paste}), record(), ""));
    xdotool({"key", "ctrl+shift+v"});
    EXPECT_EQ(heard_until_marker(), tapped);
    // Other combinations of the same key are not ours.
    xdotool({"key", "ctrl+v"});
    xdotool({"key", "ctrl+shift+alt+v"});
    EXPECT_EQ(heard_until_marker(), std::vector<Heard>{});
}

TEST_F(x11_shortcuts, LockKeysOnDoNotHideTheShortcut) {
    ASSERT_TRUE(host_->register_shortcuts(shortcuts({paste}), record(), ""));
    struct Locks {
        std::vector<std::string> keys;
        unsigned mask;
    };
    for (const Locks& locks : {Locks{{"Caps_Lock"}, LockMask}, Locks{{"Num_Lock"}, Mod2Mask},
                               Locks{{"Caps_Lock", "Num_Lock"}, LockMask | Mod2Mask}}) {
        for (const std::string& key : locks.keys) {
            xdotool({"key", key});
        }
        ASSERT_EQ(other_.locked() & (LockMask | Mod2Mask), locks.mask);
        xdotool({"key", "ctrl+shift+v"});
        EXPECT_EQ(heard_until_marker(), tapped) << locks.mask;
        for (const std::string& key : locks.keys) {
            xdotool({"key", key});
        }
        ASSERT_EQ(other_.locked() & (LockMask | Mod2Mask), 0U);
    }
}

// Counts the presses of one key among everything GDK reads, before any window's filter.
struct PressCounter {
    unsigned keycode;
    int presses = 0;

    static GdkFilterReturn count(GdkXEvent* xevent, GdkEvent*, gpointer self) {
        auto& counter = *static_cast<PressCounter*>(self);
        const auto& event = *static_cast<XEvent*>(xevent);
        if (event.type == KeyPress && event.xkey.keycode == counter.keycode) {
            ++counter.presses;
        }
        return GDK_FILTER_CONTINUE;
    }
};

TEST_F(x11_shortcuts, AHeldKeyIsOnePressedAndOneReleased) {
    ASSERT_TRUE(host_->register_shortcuts(shortcuts({paste}), record(), ""));
    PressCounter counter{XKeysymToKeycode(GDK_DISPLAY_XDISPLAY(gdk_display_get_default()), XK_v)};
    gdk_window_add_filter(nullptr, PressCounter::count, &counter);
    // Held until the server repeats it (after 660 ms by default).
    xdotool({"keydown", "ctrl+shift+v"});
    olix::testing_support::wait_until([&] {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        return counter.presses > 1;
    });
    xdotool({"keyup", "ctrl+shift+v"});
    EXPECT_EQ(heard_until_marker(), tapped);
    gdk_window_remove_filter(nullptr, PressCounter::count, &counter);
    EXPECT_GT(counter.presses, 1) << "the server did not repeat the held key";
}

TEST_F(x11_shortcuts, AGrabHeldByAnotherClientIsTakenAndNothingOfTheListStays) {
    ASSERT_TRUE(other_.grab(XK_v, ControlMask | ShiftMask));
    const auto refused =
        host_->register_shortcuts(shortcuts({"Super+Shift+F7", paste}), record(), "");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(),
              std::string("the shortcut `") + paste + "` is taken by another program");
    // The one before it in the list was given back.
    EXPECT_TRUE(other_.grab_every_variant(XK_F7, Mod4Mask | ShiftMask));
    other_.ungrab_all();

    // Held only with CapsLock on: ours fails there, after its plain grab went through.
    ASSERT_TRUE(other_.grab(XK_v, ControlMask | ShiftMask, LockMask));
    ASSERT_FALSE(host_->register_shortcuts(shortcuts({paste}), record(), ""));
    other_.ungrab_all();
    EXPECT_TRUE(other_.grab_every_variant(XK_v, ControlMask | ShiftMask));
    other_.ungrab_all();

    // Once the other client lets go, it is ours.
    ASSERT_TRUE(host_->register_shortcuts(shortcuts({paste}), record(), ""));
    xdotool({"key", "ctrl+shift+v"});
    EXPECT_EQ(heard_until_marker(), tapped);
}

TEST_F(x11_shortcuts, UnregisterGivesTheKeysBack) {
    ASSERT_TRUE(host_->register_shortcuts(shortcuts({paste}), record(), ""));
    EXPECT_FALSE(other_.grab(XK_v, ControlMask | ShiftMask, Mod2Mask));
    host_->unregister_shortcuts(shortcuts({"ctrl+shift+KeyV"}));
    xdotool({"key", "ctrl+shift+v"});
    EXPECT_EQ(heard_until_marker(), std::vector<Heard>{});
    EXPECT_TRUE(other_.grab_every_variant(XK_v, ControlMask | ShiftMask));
    other_.ungrab_all();

    // Dropping the host lets go of what is still registered.
    ASSERT_TRUE(host_->register_shortcuts(shortcuts({paste}), record(), ""));
    host_.reset();
    EXPECT_TRUE(other_.grab_every_variant(XK_v, ControlMask | ShiftMask));
    EXPECT_TRUE(other_.grab_every_variant(XK_m, ControlMask | Mod1Mask));
}

}  // namespace
