#include "shell/gtk/x11_desktop.hpp"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <gio/gio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "common/text.hpp"
#include "shell/gtk/x11_properties.hpp"
#include "shell/gtk/x11_quiet_errors.hpp"

namespace olix::shell::gtk {

namespace {

// A property's 32-bit items, its errors swallowed.
std::vector<unsigned long> property(Display* display, Window window, const char* name, Atom type) {
    const QuietErrors quiet(display);
    return window_longs(display, window, name, type);
}

// The first answer of `ask` for the focused window or one of its ancestors:
// the focus may sit on a child of the client, or the hint on a frame's client.
template <class T>
std::optional<T> of_focused(Display* display, const std::function<std::optional<T>(Window)>& ask) {
    const Window root = DefaultRootWindow(display);
    const auto active = property(display, root, "_NET_ACTIVE_WINDOW", XA_WINDOW);
    Window window = active.empty() ? None : static_cast<Window>(active[0]);
    if (window == None) {
        int revert = 0;
        XGetInputFocus(display, &window, &revert);
    }
    const QuietErrors quiet(display);
    while (window != None && window != PointerRoot && window != root) {
        if (auto answer = ask(window)) {
            return answer;
        }
        Window root_return = None;
        Window parent = None;
        Window* children = nullptr;
        unsigned int count = 0;
        if (XQueryTree(display, window, &root_return, &parent, &children, &count) == 0) {
            return std::nullopt;
        }
        const std::unique_ptr<Window, XFreeDeleter> owned(children);
        window = parent;
    }
    return std::nullopt;
}

std::optional<unsigned long> focused_pid(Display* display) {
    return of_focused<unsigned long>(
        display, [display](Window window) { return window_pid(display, window); });
}

std::optional<WmClass> focused_class(Display* display) {
    return of_focused<WmClass>(display,
                               [display](Window window) { return wm_class(display, window); });
}

// Presses the keys in order, and releases them the other way round.
void press_chord(Display* display, std::initializer_list<KeyCode> keys) {
    for (const KeyCode key : keys) {
        XTestFakeKeyEvent(display, key, True, CurrentTime);
    }
    XFlush(display);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    for (auto key = std::rbegin(keys); key != std::rend(keys); ++key) {
        XTestFakeKeyEvent(display, *key, False, CurrentTime);
    }
    XFlush(display);
}

int strut_bottom_of_clients(Display* display) {
    unsigned long bottom = 0;
    for (const unsigned long client :
         property(display, DefaultRootWindow(display), "_NET_CLIENT_LIST", XA_WINDOW)) {
        auto strut = property(display, client, "_NET_WM_STRUT_PARTIAL", XA_CARDINAL);
        if (strut.size() < 4) {
            strut = property(display, client, "_NET_WM_STRUT", XA_CARDINAL);
        }
        if (strut.size() >= 4) {
            bottom = std::max(bottom, strut[3]);
        }
    }
    return static_cast<int>(std::min<unsigned long>(bottom, 1UL << 20));
}

// The key that types "v" in the current layout.
KeyCode paste_keycode(Display* display) {
    const KeyCode usual = XKeysymToKeycode(display, XK_v);
    XkbStateRec state{};
    const unsigned int group =
        XkbGetState(display, XkbUseCoreKbd, &state) == Success ? state.group : 0;
    if (usual != 0 && XkbKeycodeToKeysym(display, usual, group, 0) == XK_v) {
        return usual;
    }
    // "v" only on a shifted level of that key: prefer a key that types it unshifted.
    int first = 0;
    int last = 0;
    XDisplayKeycodes(display, &first, &last);
    for (int code = first; code <= last; ++code) {
        if (XkbKeycodeToKeysym(display, static_cast<KeyCode>(code), group, 0) == XK_v) {
            return static_cast<KeyCode>(code);
        }
    }
    return usual;
}

}  // namespace

std::string process_name(unsigned long pid) {
    const std::filesystem::path proc = "/proc/" + std::to_string(pid);
    std::error_code error;
    const auto exe = std::filesystem::read_symlink(proc / "exe", error);
    if (!error && !exe.filename().empty()) {
        std::string name = exe.filename().string();
        // An executable replaced on disk since it started still names the program.
        constexpr std::string_view deleted = " (deleted)";
        if (name.ends_with(deleted)) {
            name.resize(name.size() - deleted.size());
        }
        return name;
    }
    std::ifstream comm(proc / "comm");
    std::string name;
    std::getline(comm, name);
    return std::string(trim_white_space(name));
}

X11Desktop::~X11Desktop() {
    if (display_ != nullptr) {
        XCloseDisplay(display_);
    }
}

_XDisplay* X11Desktop::display() {
    if (!tried_) {
        tried_ = true;
        display_ = XOpenDisplay(nullptr);
        if (display_ != nullptr && lost_ != nullptr) {
            XSetIOErrorExitHandler(display_, lost_, lost_data_);
        }
    }
    return display_;
}

std::string X11Desktop::foreground_app() {
    if (display() == nullptr) {
        return "";
    }
    const auto pid = focused_pid(display_);
    return pid ? process_name(*pid) : "";
}

int X11Desktop::taskbar_height() {
    if (display() == nullptr) {
        return 0;
    }
    const Window root = DefaultRootWindow(display_);
    const auto area = property(display_, root, "_NET_WORKAREA", XA_CARDINAL);
    if (area.size() < 4) {
        return strut_bottom_of_clients(display_);
    }
    const auto current = property(display_, root, "_NET_CURRENT_DESKTOP", XA_CARDINAL);
    std::size_t desktop = current.empty() ? 0 : current[0];
    if (desktop * 4 + 3 >= area.size()) {
        desktop = 0;
    }
    // The cardinals are 32-bit values; y is never negative in a work area.
    const long bottom_edge = static_cast<long>(area[desktop * 4 + 1] & 0xffffffffUL) +
                             static_cast<long>(area[desktop * 4 + 3] & 0xffffffffUL);
    const long height = DisplayHeight(display_, DefaultScreen(display_));
    return static_cast<int>(std::max(0L, height - bottom_edge));
}

bool is_terminal_class(std::string_view instance, std::string_view class_name) {
    // Those without "term" in their name.
    constexpr std::array<std::string_view, 16> others{
        "urxvt", "rxvt",  "konsole", "alacritty", "kitty", "st",  "st-256color", "tilix",
        "guake", "tilda", "yakuake", "sakura",    "foot",  "kgx", "ptyxis",      "cool-retro-term"};
    for (const std::string_view name : {instance, class_name}) {
        std::string lower(name);
        std::ranges::transform(lower, lower.begin(), [](unsigned char c) {
            return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        });
        if (lower.find("term") != std::string::npos ||
            std::ranges::find(others, lower) != others.end()) {
            return true;
        }
    }
    return false;
}

void X11Desktop::send_paste() {
    if (display() == nullptr) {
        return;
    }
    // Gives the user's own shortcut keys time to come up before ours go down.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Our window was just hidden; the window manager hands the focus on in its own time.
    const unsigned long own_pid = static_cast<unsigned long>(::getpid());
    for (int tries = 0; tries < 25 && focused_pid(display_) == own_pid; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Modifiers still held would turn Ctrl+V into another shortcut.
    constexpr std::array<KeySym, 8> modifiers{XK_Shift_L, XK_Shift_R, XK_Control_L, XK_Control_R,
                                              XK_Alt_L,   XK_Alt_R,   XK_Super_L,   XK_Super_R};
    for (const KeySym modifier : modifiers) {
        if (const KeyCode code = XKeysymToKeycode(display_, modifier); code != 0) {
            XTestFakeKeyEvent(display_, code, False, CurrentTime);
        }
    }
    XFlush(display_);
    const KeyCode control = XKeysymToKeycode(display_, XK_Control_L);
    const KeyCode shift = XKeysymToKeycode(display_, XK_Shift_L);
    const KeyCode insert = XKeysymToKeycode(display_, XK_Insert);
    const KeyCode v = paste_keycode(display_);
    const auto terminal = focused_class(display_);
    if (terminal && is_terminal_class(terminal->instance, terminal->name)) {
        if (share_primary_ && shift != 0 && insert != 0 && share_primary_()) {
            press_chord(display_, {shift, insert});
            return;
        }
        // Most terminal emulators paste the clipboard itself with Ctrl+Shift+V.
        if (control != 0 && shift != 0 && v != 0) {
            press_chord(display_, {control, shift, v});
        }
        return;
    }
    if (control != 0 && v != 0) {
        press_chord(display_, {control, v});
    }
}

Result<> X11Desktop::open_uri(const std::string& uri) {
    GError* error = nullptr;
    if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error) == FALSE) {
        std::string message = error != nullptr ? error->message : "no program to open it";
        g_clear_error(&error);
        return fail("could not open " + uri + ": " + message);
    }
    return {};
}

}  // namespace olix::shell::gtk
