#include "x11_probe.hpp"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <gio/gio.h>
#include <unistd.h>

#include <iterator>
#include <memory>
#include <vector>

#include "shell/gtk/x11_quiet_errors.hpp"

namespace olix::desktop_test {

namespace {

using nlohmann::json;

struct XFreeDeleter {
    void operator()(void* data) const { XFree(data); }
};

// A property of 32-bit items, as Xlib hands them out: in longs.
std::vector<unsigned long> property(Display* display, Window window, const char* name, Atom type) {
    Atom actual = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* raw = nullptr;
    const Atom atom = XInternAtom(display, name, False);
    if (XGetWindowProperty(display, window, atom, 0, 1024, False, type, &actual, &format, &count,
                           &remaining, &raw) != Success ||
        raw == nullptr) {
        return {};
    }
    const std::unique_ptr<unsigned char, XFreeDeleter> owned(raw);
    if (format != 32) {
        return {};
    }
    const auto* items = reinterpret_cast<const unsigned long*>(raw);
    return {items, items + count};
}

std::optional<std::string> title_of(Display* display, Window window) {
    char* name = nullptr;
    if (XFetchName(display, window, &name) == 0 || name == nullptr) {
        return std::nullopt;
    }
    const std::unique_ptr<char, XFreeDeleter> owned(name);
    return std::string(name);
}

}  // namespace

X11Probe::X11Probe() : display_(XOpenDisplay(nullptr)) {}

X11Probe::X11Probe(const std::string& display_name)
    : display_(XOpenDisplay(display_name.c_str())) {}

X11Probe::~X11Probe() {
    if (display_ != nullptr) {
        XCloseDisplay(display_);
    }
}

std::optional<Window> X11Probe::find(const std::string& title) {
    return find(title, static_cast<unsigned long>(getpid()));
}

std::optional<Window> X11Probe::find(const std::string& title, unsigned long pid) {
    const shell::gtk::QuietErrors quiet(display_);
    return search(DefaultRootWindow(display_), 0, [&](Window window) {
        return property(display_, window, "_NET_WM_PID", XA_CARDINAL) ==
                   std::vector<unsigned long>{pid} &&
               title_of(display_, window) == title;
    });
}

std::optional<Window> X11Probe::tray_icon() {
    const shell::gtk::QuietErrors quiet(display_);
    const Atom xembed = XInternAtom(display_, "_XEMBED_INFO", False);
    return search(DefaultRootWindow(display_), 0, [&](Window window) {
        return !property(display_, window, "_XEMBED_INFO", xembed).empty() && viewable(window);
    });
}

std::optional<Window> X11Probe::popup(unsigned long pid) {
    const shell::gtk::QuietErrors quiet(display_);
    return search(DefaultRootWindow(display_), 0, [&](Window window) {
        XWindowAttributes attributes{};
        return XGetWindowAttributes(display_, window, &attributes) != 0 &&
               attributes.override_redirect && attributes.map_state == IsViewable &&
               attributes.width > 16 && attributes.height > 16 &&
               property(display_, window, "_NET_WM_PID", XA_CARDINAL) ==
                   std::vector<unsigned long>{pid};
    });
}

std::optional<Window> X11Probe::search(Window parent, int depth,
                                       const std::function<bool(Window)>& wanted) {
    Window root = None;
    Window up = None;
    Window* children = nullptr;
    unsigned int count = 0;
    if (depth > 4 || XQueryTree(display_, parent, &root, &up, &children, &count) == 0) {
        return std::nullopt;
    }
    const std::unique_ptr<Window, XFreeDeleter> owned(children);
    for (unsigned int i = 0; i < count; ++i) {
        if (wanted(children[i])) {
            return children[i];
        }
        if (auto found = search(children[i], depth + 1, wanted)) {
            return found;
        }
    }
    return std::nullopt;
}

bool X11Probe::viewable(Window window) {
    const shell::gtk::QuietErrors quiet(display_);
    XWindowAttributes attributes{};
    return XGetWindowAttributes(display_, window, &attributes) != 0 &&
           attributes.map_state == IsViewable;
}

json X11Probe::describe(Window window) {
    const shell::gtk::QuietErrors quiet(display_);
    json out = json::object();
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display_, window, &attributes) == 0) {
        return out;
    }
    out["map_state"] = attributes.map_state == IsViewable   ? "viewable"
                       : attributes.map_state == IsUnmapped ? "unmapped"
                                                            : "unviewable";
    out["width"] = attributes.width;
    out["height"] = attributes.height;
    json states = json::array();
    for (const unsigned long atom : property(display_, window, "_NET_WM_STATE", XA_ATOM)) {
        if (char* name = XGetAtomName(display_, atom)) {
            states.push_back(name);
            XFree(name);
        }
    }
    out["net_wm_state"] = states;
    // flags, functions, decorations, input mode, status; bit 1 of flags: decorations given.
    const Atom motif = XInternAtom(display_, "_MOTIF_WM_HINTS", False);
    const auto hints = property(display_, window, "_MOTIF_WM_HINTS", motif);
    if (hints.size() >= 3 && (hints[0] & 2) != 0) {
        out["decorations"] = hints[2];
    }
    // width, height, then the pixels
    if (const auto icon = property(display_, window, "_NET_WM_ICON", XA_CARDINAL);
        icon.size() >= 2) {
        out["icon_size"] = {icon[0], icon[1]};
    }
    XSizeHints size{};
    long supplied = 0;
    if (XGetWMNormalHints(display_, window, &size, &supplied) != 0) {
        if ((size.flags & PMinSize) != 0) {
            out["min_size"] = {size.min_width, size.min_height};
        }
        if ((size.flags & PMaxSize) != 0) {
            out["max_size"] = {size.max_width, size.max_height};
        }
    }
    return out;
}

std::optional<std::pair<int, int>> X11Probe::centre(Window window) {
    const shell::gtk::QuietErrors quiet(display_);
    XWindowAttributes attributes{};
    int x = 0;
    int y = 0;
    Window child = None;
    if (XGetWindowAttributes(display_, window, &attributes) == 0 ||
        !XTranslateCoordinates(display_, window, DefaultRootWindow(display_), attributes.width / 2,
                               attributes.height / 2, &x, &y, &child)) {
        return std::nullopt;
    }
    return std::pair{x, y};
}

std::optional<std::pair<int, int>> X11Probe::origin(Window window) {
    const shell::gtk::QuietErrors quiet(display_);
    int x = 0;
    int y = 0;
    Window child = None;
    if (!XTranslateCoordinates(display_, window, DefaultRootWindow(display_), 0, 0, &x, &y,
                               &child)) {
        return std::nullopt;
    }
    return std::pair{x, y};
}

std::optional<int> X11Probe::work_area_bottom() {
    // x, y, width, height for each desktop
    const auto area = property(display_, DefaultRootWindow(display_), "_NET_WORKAREA", XA_CARDINAL);
    if (area.size() < 4) {
        return std::nullopt;
    }
    return static_cast<int>(area[1] + area[3]);
}

std::pair<int, int> X11Probe::screen_size() {
    return {DisplayWidth(display_, DefaultScreen(display_)),
            DisplayHeight(display_, DefaultScreen(display_))};
}

unsigned long X11Probe::colour_at(std::pair<int, int> point) {
    const shell::gtk::QuietErrors quiet(display_);
    XImage* image = XGetImage(display_, DefaultRootWindow(display_), point.first, point.second, 1,
                              1, AllPlanes, ZPixmap);
    if (image == nullptr) {
        return 0;
    }
    const unsigned long colour = XGetPixel(image, 0, 0) & 0xffffff;
    XDestroyImage(image);
    return colour;
}

bool X11Probe::keyboard_focused() {
    Window focused = None;
    int revert = 0;
    XGetInputFocus(display_, &focused, &revert);
    return focused != None;
}

bool X11Probe::has_focus(Window window) {
    const auto active =
        property(display_, DefaultRootWindow(display_), "_NET_ACTIVE_WINDOW", XA_WINDOW);
    if (!active.empty() && active[0] != None) {
        return active[0] == window;
    }
    Window focused = None;
    int revert = 0;
    XGetInputFocus(display_, &focused, &revert);
    // The focus may rest on a child of the top-level window.
    const shell::gtk::QuietErrors quiet(display_);
    while (focused != None && focused != PointerRoot && focused != window) {
        Window root = None, parent = None;
        Window* children = nullptr;
        unsigned count = 0;
        if (XQueryTree(display_, focused, &root, &parent, &children, &count) == 0) {
            return false;
        }
        if (children != nullptr) {
            XFree(children);
        }
        focused = parent == root ? None : parent;
    }
    return focused == window;
}

void X11Probe::click(std::pair<int, int> point, unsigned button) {
    XTestFakeMotionEvent(display_, DefaultScreen(display_), point.first, point.second, CurrentTime);
    XTestFakeButtonEvent(display_, button, True, CurrentTime);
    XTestFakeButtonEvent(display_, button, False, CurrentTime);
    XSync(display_, False);
}

void X11Probe::stroke(const char* key_name) {
    const KeyCode code = XKeysymToKeycode(display_, XStringToKeysym(key_name));
    XTestFakeKeyEvent(display_, code, True, CurrentTime);
    XTestFakeKeyEvent(display_, code, False, CurrentTime);
    XSync(display_, False);
}

void X11Probe::chord(std::initializer_list<const char*> key_names) {
    for (const char* name : key_names) {
        XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, XStringToKeysym(name)), True,
                          CurrentTime);
    }
    for (auto name = std::rbegin(key_names); name != std::rend(key_names); ++name) {
        XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, XStringToKeysym(*name)), False,
                          CurrentTime);
    }
    XSync(display_, False);
}

void X11Probe::focus(Window window) {
    const shell::gtk::QuietErrors quiet(display_);
    XSetInputFocus(display_, window, RevertToParent, CurrentTime);
}

Window X11Probe::make_bystander() {
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    const Window window =
        XCreateWindow(display_, DefaultRootWindow(display_), 0, 0, 16, 16, 0, CopyFromParent,
                      InputOutput, CopyFromParent, CWOverrideRedirect, &attributes);
    XMapWindow(display_, window);
    XSync(display_, False);
    return window;
}

void screen_colour(std::pair<int, int> point, std::function<void(std::string)> done) {
    const std::string crop =
        "1x1+" + std::to_string(point.first) + "+" + std::to_string(point.second);
    GError* error = nullptr;
    GSubprocess* process =
        g_subprocess_new(static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_PIPE |
                                                       G_SUBPROCESS_FLAGS_STDERR_SILENCE),
                         &error, "/usr/bin/import", "-window", "root", "-crop", crop.c_str(),
                         "-depth", "8", "txt:-", nullptr);
    if (process == nullptr) {
        g_error_free(error);
        return done("");
    }
    // The callback runs exactly once and takes both back.
    auto* job = new std::function<void(std::string)>(std::move(done));
    g_subprocess_communicate_utf8_async(
        process, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            const std::unique_ptr<std::function<void(std::string)>> finish(
                static_cast<std::function<void(std::string)>*>(data));
            gchar* out = nullptr;
            g_subprocess_communicate_utf8_finish(G_SUBPROCESS(source), result, &out, nullptr,
                                                 nullptr);
            // "0,0: (18,160,96)  #12A060  srgb(18,160,96)"
            const std::string text = out ? out : "";
            g_free(out);
            g_object_unref(source);
            const auto hash = text.find("  #");
            (*finish)(hash == std::string::npos ? "" : text.substr(hash + 2, 7));
        },
        job);
}

}  // namespace olix::desktop_test
