#pragma once
// What another X client sees of our windows: found by title and process,
// their map state, window-manager hints and pixels on the screen.

#include <X11/Xlib.h>

#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

namespace olix::desktop_test {

class X11Probe {
public:
    X11Probe();
    // On another display, ":N".
    explicit X11Probe(const std::string& display_name);
    ~X11Probe();
    X11Probe(const X11Probe&) = delete;
    X11Probe& operator=(const X11Probe&) = delete;

    bool connected() const { return display_ != nullptr; }

    // The window of this process with that title, mapped or not.
    std::optional<Window> find(const std::string& title);
    // The same for another process.
    std::optional<Window> find(const std::string& title, unsigned long pid);
    // A viewable icon embedded in the system tray (the first of them).
    std::optional<Window> tray_icon();
    // A viewable pop-up of that process larger than a placeholder: a menu.
    std::optional<Window> popup(unsigned long pid);
    bool viewable(Window window);
    // {map_state, width, height, net_wm_state: [names], decorations, icon_size, min_size,
    // max_size}
    nlohmann::json describe(Window window);
    // The window's centre in screen coordinates.
    std::optional<std::pair<int, int>> centre(Window window);
    // Its top-left corner in screen coordinates.
    std::optional<std::pair<int, int>> origin(Window window);
    // The lower edge of the first desktop's work area, if the window manager sets one.
    std::optional<int> work_area_bottom();
    // The screen's width and height.
    std::pair<int, int> screen_size();
    // The colour on the screen at a point, 0xRRGGBB.
    unsigned long colour_at(std::pair<int, int> point);
    // Whether the window has the keyboard: the window manager's active window,
    // or the input focus where no window manager names one.
    bool has_focus(Window window);
    // Whether the keyboard's input goes anywhere: just after the focused
    // window goes, until the window manager gives the focus on, it is None,
    // and the server drops every key, a shortcut's too.
    bool keyboard_focused();
    // A real click and a real key stroke through XTest, as a user's.
    void click(std::pair<int, int> point, unsigned button);
    void stroke(const char* key_name);
    // A combination ("Control_L", "Shift_L", "v"): pressed in order, released in reverse.
    void chord(std::initializer_list<const char*> key_names);
    void focus(Window window);
    // A small window outside the window manager's care, mapped; it can take the focus.
    Window make_bystander();

private:
    std::optional<Window> search(Window parent, int depth,
                                 const std::function<bool(Window)>& wanted);
    Display* display_;
};

// Takes a screenshot with `import` and hands the colour at the point,
// "#RRGGBB" (empty when it failed), to `done`. The main loop runs on
// meanwhile: the view needs it to bring its frames to the screen.
void screen_colour(std::pair<int, int> point, std::function<void(std::string)> done);

}  // namespace olix::desktop_test
