#include "shell/gtk/x11_shortcuts.hpp"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>

#include <algorithm>
#include <array>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>

namespace olix::shell::gtk {

namespace {

constexpr std::array<std::pair<std::string_view, KeySym>, 26> named_keys{{
    {"Space", XK_space},
    {"Enter", XK_Return},
    {"Tab", XK_Tab},
    {"Escape", XK_Escape},
    {"Backspace", XK_BackSpace},
    {"Delete", XK_Delete},
    {"Insert", XK_Insert},
    {"Home", XK_Home},
    {"End", XK_End},
    {"PageUp", XK_Page_Up},
    {"PageDown", XK_Page_Down},
    {"Up", XK_Up},
    {"Down", XK_Down},
    {"Left", XK_Left},
    {"Right", XK_Right},
    {"Minus", XK_minus},
    {"Equal", XK_equal},
    {"Comma", XK_comma},
    {"Period", XK_period},
    {"Slash", XK_slash},
    {"Backslash", XK_backslash},
    {"Semicolon", XK_semicolon},
    {"Quote", XK_apostrophe},
    {"BracketLeft", XK_bracketleft},
    {"BracketRight", XK_bracketright},
    {"Backquote", XK_grave},
}};

// The key symbol of an accelerator's key in its normal form.
KeySym keysym_of(const std::string& key) {
    if (key.size() == 1 && key[0] >= 'A' && key[0] <= 'Z') {
        return XK_a + static_cast<KeySym>(key[0] - 'A');
    }
    if (key.size() == 1 && key[0] >= '0' && key[0] <= '9') {
        return XK_0 + static_cast<KeySym>(key[0] - '0');
    }
    if (key.size() > 1 && key[0] == 'F' && key[1] >= '1' && key[1] <= '9') {
        return XK_F1 + static_cast<KeySym>(std::stoi(key.substr(1)) - 1);
    }
    for (const auto& [name, keysym] : named_keys) {
        if (name == key) {
            return keysym;
        }
    }
    return NoSymbol;
}

struct ModifierMapDeleter {
    void operator()(XModifierKeymap* map) const { XFreeModifiermap(map); }
};

// The modifier bit (Mod1 … Mod5) that one of `keysyms` is mapped to now, else `usual`.
unsigned modifier_bit(Display* display, std::initializer_list<KeySym> keysyms, unsigned usual) {
    const std::unique_ptr<XModifierKeymap, ModifierMapDeleter> map(XGetModifierMapping(display));
    if (!map) {
        return usual;
    }
    for (int modifier = Mod1MapIndex; modifier <= Mod5MapIndex; ++modifier) {
        for (int i = 0; i < map->max_keypermod; ++i) {
            const KeyCode code = map->modifiermap[modifier * map->max_keypermod + i];
            if (code != 0 && std::ranges::find(keysyms, XkbKeycodeToKeysym(display, code, 0, 0)) !=
                                 keysyms.end()) {
                return 1U << modifier;
            }
        }
    }
    return usual;
}

// The X modifier mask that `accelerator`'s modifiers stand for on this keyboard.
unsigned x_modifiers(Display* display, const Accelerator& accelerator) {
    unsigned mask = 0;
    if (accelerator.has(Modifier::control)) {
        mask |= ControlMask;
    }
    if (accelerator.has(Modifier::shift)) {
        mask |= ShiftMask;
    }
    if (accelerator.has(Modifier::alt)) {
        mask |= modifier_bit(display, {XK_Alt_L, XK_Alt_R}, Mod1Mask);
    }
    if (accelerator.has(Modifier::super)) {
        mask |= modifier_bit(display, {XK_Super_L, XK_Super_R}, Mod4Mask);
    }
    if (accelerator.has(Modifier::alt_gr)) {
        mask |= modifier_bit(display, {XK_ISO_Level3_Shift, XK_Mode_switch}, Mod5Mask);
    }
    return mask;
}

// A grab names exact modifiers: CapsLock and NumLock on would hide the
// shortcut from it, so each shortcut is grabbed with every lock combination.
std::array<unsigned, 4> lock_variants(unsigned num_lock) {
    return {0U, LockMask, num_lock, LockMask | num_lock};
}

constexpr unsigned modifier_bits =
    ShiftMask | LockMask | ControlMask | Mod1Mask | Mod2Mask | Mod3Mask | Mod4Mask | Mod5Mask;

GdkFilterReturn filter_event(GdkXEvent* xevent, GdkEvent*, gpointer self) {
    return static_cast<X11Shortcuts*>(self)->handle(*static_cast<XEvent*>(xevent))
               ? GDK_FILTER_REMOVE
               : GDK_FILTER_CONTINUE;
}

}  // namespace

X11Shortcuts::X11Shortcuts(GdkDisplay* display)
    : display_(display),
      root_(gdk_screen_get_root_window(gdk_display_get_default_screen(display))) {
    Bool supported = False;
    // The server then sends no Release between the Presses of a held key.
    XkbSetDetectableAutoRepeat(GDK_DISPLAY_XDISPLAY(display_), True, &supported);
    gdk_window_add_filter(root_, filter_event, this);
}

X11Shortcuts::~X11Shortcuts() {
    gdk_window_remove_filter(root_, filter_event, this);
    for (const Grab& grab : grabs_) {
        ungrab_keys(grab);
    }
}

Result<> X11Shortcuts::register_shortcuts(const std::vector<Shortcut>& list, ChannelSend send,
                                          const std::string& page) {
    return book_.add(
        list, send, page, [this](const Shortcut& shortcut) { return grab(shortcut); },
        [this](const Accelerator& accelerator) { ungrab(accelerator); });
}

void X11Shortcuts::unregister_shortcuts(const std::vector<Shortcut>& list) {
    book_.remove(list, [this](const Accelerator& accelerator) { ungrab(accelerator); });
}

Result<> X11Shortcuts::grab(const Shortcut& shortcut) {
    Display* display = GDK_DISPLAY_XDISPLAY(display_);
    const KeySym keysym = keysym_of(shortcut.accelerator.key);
    const KeyCode keycode = keysym == NoSymbol ? 0 : XKeysymToKeycode(display, keysym);
    if (keycode == 0) {
        return fail("the shortcut `" + shortcut.text + "` names a key this keyboard does not have");
    }
    const Grab made{shortcut.accelerator, keycode, x_modifiers(display, shortcut.accelerator),
                    modifier_bit(display, {XK_Num_Lock}, Mod2Mask)};
    const Window root = gdk_x11_window_get_xid(root_);
    // The grab's error comes back later: the trap waits for it.
    gdk_x11_display_error_trap_push(display_);
    for (const unsigned locks : lock_variants(made.num_lock)) {
        XGrabKey(display, keycode, made.modifiers | locks, root, False, GrabModeAsync,
                 GrabModeAsync);
    }
    const int error = gdk_x11_display_error_trap_pop(display_);
    if (error != 0) {
        // Releases the variants that we did get.
        ungrab_keys(made);
        if (error == BadAccess) {
            return fail(taken_by_another_program(shortcut));
        }
        return fail("the shortcut `" + shortcut.text + "` cannot be grabbed (X error " +
                    std::to_string(error) + ")");
    }
    grabs_.push_back(made);
    return {};
}

void X11Shortcuts::ungrab(const Accelerator& accelerator) {
    const auto found = std::ranges::find(grabs_, accelerator, &Grab::accelerator);
    if (found == grabs_.end()) {
        return;
    }
    ungrab_keys(*found);
    grabs_.erase(found);
}

void X11Shortcuts::ungrab_keys(const Grab& grab) {
    Display* display = GDK_DISPLAY_XDISPLAY(display_);
    const Window root = gdk_x11_window_get_xid(root_);
    gdk_x11_display_error_trap_push(display_);
    for (const unsigned locks : lock_variants(grab.num_lock)) {
        XUngrabKey(display, grab.keycode, grab.modifiers | locks, root);
    }
    gdk_x11_display_error_trap_pop_ignored(display_);
    // Another program may ask for the keys at once: the server must have taken
    // the release, not merely have it waiting unread in our connection.
    gdk_display_sync(display_);
}

void X11Shortcuts::hold_for_page(const std::vector<Shortcut>& list) {
    book_.hold(list, [this](const Shortcut& shortcut) { return grab(shortcut); });
}

void X11Shortcuts::send(const Grab& grab, const char* state) {
    book_.send(grab.accelerator, state);
}

bool X11Shortcuts::handle(const XEvent& event) {
    if (event.type != KeyPress && event.type != KeyRelease) {
        return false;
    }
    const XKeyEvent& key = event.xkey;
    if (event.type == KeyPress) {
        const auto found = std::ranges::find_if(grabs_, [&](const Grab& grab) {
            return grab.keycode == key.keycode &&
                   (key.state & modifier_bits & ~(LockMask | grab.num_lock)) == grab.modifiers;
        });
        if (found == grabs_.end()) {
            return false;
        }
        // A held key repeats its Press; only the first one counts.
        if (!found->held) {
            found->held = true;
            send(*found, "Pressed");
        }
        return true;
    }
    // The modifiers may already be up when the key comes up: the key alone decides.
    const auto found = std::ranges::find_if(
        grabs_, [&](const Grab& grab) { return grab.held && grab.keycode == key.keycode; });
    if (found == grabs_.end()) {
        return false;
    }
    // Without detectable repeat, a repeat is a Release followed at once by a
    // Press of the same key at the same time: the key is still down.
    Display* display = GDK_DISPLAY_XDISPLAY(display_);
    if (XEventsQueued(display, QueuedAfterReading) > 0) {
        XEvent next;
        XPeekEvent(display, &next);
        if (next.type == KeyPress && next.xkey.keycode == key.keycode &&
            next.xkey.time == key.time) {
            return true;
        }
    }
    found->held = false;
    send(*found, "Released");
    return true;
}

}  // namespace olix::shell::gtk
