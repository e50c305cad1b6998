#pragma once
// The page's window as the shell plugins see it. Main thread only.

namespace olix::shell {

class WindowHandle {
public:
    virtual ~WindowHandle() = default;
    virtual void show() = 0;
    virtual void hide() = 0;
    virtual bool is_visible() const = 0;
};

}  // namespace olix::shell
