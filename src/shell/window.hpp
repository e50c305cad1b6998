#pragma once
// The page's window as the shell plugins see it. Main thread only.
// Sizes and positions are physical pixels, whatever the monitor's scale.

#include <string>
#include <vector>

namespace olix::shell {

struct Monitor {
    std::string name;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    double scale_factor = 1.0;
};

class WindowHandle {
public:
    virtual ~WindowHandle() = default;
    virtual void show() = 0;
    virtual void hide() = 0;
    virtual bool is_visible() const = 0;
    virtual std::vector<Monitor> available_monitors() const = 0;
    // A hidden window takes these too and keeps them for when it is shown.
    virtual void set_size(int width, int height) = 0;
    virtual void set_position(int x, int y) = 0;
};

}  // namespace olix::shell
