// The X11 desktop helpers against a real X server (Xvfb with openbox): the
// program behind the focused window, the room a dock keeps free, and the
// paste keys reaching a GTK entry in another process.

// Before Xlib, whose None macro would clash with GoogleTest's own None.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "child.hpp"
#include "child_process.hpp"
#include "shell/gtk/x11_desktop.hpp"
#include "test_support.hpp"
#include "wait.hpp"

namespace {

constexpr const char* child_variable = "OLIX_X11_TEST_CHILD";

// The child: one window with an entry. It says "focused" once its window has
// the focus, and each text that lands in the entry, which it then empties.
void write_line(const std::string& line) {
    const std::string text = line + "\n";
    (void)!::write(STDOUT_FILENO, text.data(), text.size());
}

int run_entry_window() {
    gtk_init(nullptr, nullptr);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "olix paste target");
    gtk_window_set_default_size(GTK_WINDOW(window), 300, 80);
    GtkWidget* entry = gtk_entry_new();
    gtk_container_add(GTK_CONTAINER(window), entry);
    g_signal_connect(window, "focus-in-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer) {
                         write_line("focused");
                         return FALSE;
                     }),
                     nullptr);
    g_signal_connect(entry, "changed", G_CALLBACK(+[](GtkEditable* editable, gpointer) {
                         const std::string text = gtk_entry_get_text(GTK_ENTRY(editable));
                         if (text.empty()) {
                             return;
                         }
                         write_line(text);
                         g_idle_add(
                             +[](gpointer data) {
                                 gtk_entry_set_text(GTK_ENTRY(data), "");
                                 return G_SOURCE_REMOVE;
                             },
                             editable);
                     }),
                     nullptr);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_widget_show_all(window);
    gtk_window_present(GTK_WINDOW(window));
    gtk_main();
    return 0;
}

// The test binary doubles as the child, started again with the variable set.
const bool is_child = [] {
    if (const char* mode = std::getenv(child_variable); mode != nullptr) {
        std::exit(run_entry_window());
    }
    return false;
}();

using namespace std::chrono_literals;
using olix::testing_support::command_stdout;

// Whether `ready` comes to hold within about ten seconds.
bool eventually(const std::function<bool()>& ready) {
    return olix::testing_support::wait_until(ready, 10s);
}

// The entry window in a process of its own, and the lines it writes.
olix::testing_support::ChildOptions entry_window() {
    return {{"/proc/self/exe"}, {{child_variable, "entry"}}};
}

class X11DesktopHelpers : public testing::Test {
protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) {
            GTEST_SKIP() << "needs an X server (scripts/with-display.sh)";
        }
        display_ = XOpenDisplay(nullptr);
        ASSERT_NE(display_, nullptr);
    }
    void TearDown() override {
        if (display_ != nullptr) {
            XCloseDisplay(display_);
        }
    }

    Atom atom(const char* name) { return XInternAtom(display_, name, False); }

    olix::testing_support::TempHome home_;
    Display* display_ = nullptr;
    olix::shell::gtk::X11Desktop desktop_;
    const std::string own_name_ =
        std::filesystem::read_symlink("/proc/self/exe").filename().string();
};

TEST_F(X11DesktopHelpers, ForegroundAppNamesTheProcessOfTheFocusedWindow) {
    // No window has the focus yet: nothing to name.
    EXPECT_EQ(desktop_.foreground_app(), "");
    olix::testing_support::Child child(entry_window());
    ASSERT_EQ(child.next_line(), "focused");
    // The child runs this test's own executable.
    EXPECT_TRUE(eventually([&] { return desktop_.foreground_app() == own_name_; }))
        << desktop_.foreground_app();
    child.stop();
    EXPECT_TRUE(eventually([&] { return desktop_.foreground_app().empty(); }))
        << desktop_.foreground_app();
}

TEST_F(X11DesktopHelpers, TaskbarHeightFollowsTheStrutOfADock) {
    EXPECT_EQ(desktop_.taskbar_height(), 0);
    const int width = DisplayWidth(display_, DefaultScreen(display_));
    const int height = DisplayHeight(display_, DefaultScreen(display_));
    for (const int strut : {48, 100}) {
        const Window dock = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0,
                                                height - strut, static_cast<unsigned>(width),
                                                static_cast<unsigned>(strut), 0, 0, 0);
        const Atom type = atom("_NET_WM_WINDOW_TYPE_DOCK");
        XChangeProperty(display_, dock, atom("_NET_WM_WINDOW_TYPE"), XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&type), 1);
        const long partial[12] = {0, 0, 0, strut, 0, 0, 0, 0, 0, 0, 0, width - 1};
        XChangeProperty(display_, dock, atom("_NET_WM_STRUT_PARTIAL"), XA_CARDINAL, 32,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(partial), 12);
        XMapWindow(display_, dock);
        XFlush(display_);
        EXPECT_TRUE(eventually([&] { return desktop_.taskbar_height() == strut; }))
            << strut << " vs " << desktop_.taskbar_height();
        XDestroyWindow(display_, dock);
        XFlush(display_);
        EXPECT_TRUE(eventually([&] { return desktop_.taskbar_height() == 0; }))
            << desktop_.taskbar_height();
    }
}

// Makes `text` the clipboard's content, served by xclip.
bool set_clipboard(const std::string& text) {
    // xclip stays behind to serve the text: it must not hold on to our output.
    FILE* xclip = ::popen("xclip -selection clipboard >/dev/null 2>&1", "w");
    if (xclip == nullptr) {
        return false;
    }
    std::fputs(text.c_str(), xclip);
    if (::pclose(xclip) != 0) {
        return false;
    }
    return eventually([&] {
        return command_stdout("xclip", {"-selection", "clipboard", "-o"}, 5s) == text;
    });
}

TEST_F(X11DesktopHelpers, SendPastePastesIntoTheFocusedEntryWhateverTheUserHolds) {
    if (command_stdout("sh", {"-c", "command -v xclip"}, 5s).empty()) {
        GTEST_SKIP() << "needs xclip";
    }
    olix::testing_support::Child child(entry_window());
    ASSERT_EQ(child.next_line(), "focused");
    ASSERT_TRUE(eventually([&] { return desktop_.foreground_app() == own_name_; }));
    // Keys the user may still hold from the shortcut that brought us up.
    for (const KeySym held :
         std::initializer_list<KeySym>{NoSymbol, XK_Shift_L, XK_Alt_L, XK_Control_R, XK_Super_L}) {
        const std::string text = std::string("pasted with ") +
                                 (held == NoSymbol ? "nothing" : XKeysymToString(held)) + " held";
        ASSERT_TRUE(set_clipboard(text)) << text;
        if (held != NoSymbol) {
            const KeyCode code = XKeysymToKeycode(display_, held);
            ASSERT_NE(code, 0) << text;
            XTestFakeKeyEvent(display_, code, True, CurrentTime);
            XFlush(display_);
        }
        desktop_.send_paste();
        EXPECT_EQ(child.next_line(), text);
    }
}

TEST(X11TerminalClass, TerminalsAreKnownByTheirWindowClass) {
    struct Case {
        const char* instance;
        const char* class_name;
        bool terminal;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"xterm", "XTerm", true},
             {"gnome-terminal-server", "Gnome-terminal", true},
             {"urxvt", "URxvt", true},
             {"Alacritty", "Alacritty", true},
             {"kitty", "kitty", true},
             {"konsole", "konsole", true},
             {"st-256color", "st-256color", true},
             {"olix", "Olix", false},
             {"paste_target", "Paste_target", false},
             {"Navigator", "firefox", false},
             {"", "", false},
         }) {
        EXPECT_EQ(olix::shell::gtk::is_terminal_class(c.instance, c.class_name), c.terminal)
            << c.instance << " / " << c.class_name;
    }
}

}  // namespace
