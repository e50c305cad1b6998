#pragma once
// The desktop helpers of the loopback shell: the program in front and the
// taskbar are whatever a test set, and pasting or opening a link is recorded.

#include <functional>
#include <string>

#include "shell/desktop.hpp"
#include "shell/headless/call_log.hpp"

namespace olix::shell::headless {

class DesktopDouble final : public DesktopHelpers {
public:
    explicit DesktopDouble(CallLog& calls) : calls_(calls) {}

    std::string foreground_app() override { return foreground_; }
    int taskbar_height() override { return taskbar_height_; }
    // The program in front reads the clipboard as soon as the keys arrive.
    void send_paste() override {
        calls_.record("olixa");
        if (pasted_) {
            pasted_();
        }
    }
    Result<> open_uri(const std::string& uri) override {
        calls_.record("shell.open", {{"path", uri}});
        return {};
    }

    CallLog& calls() { return calls_; }
    void set_foreground(std::string name) { foreground_ = std::move(name); }
    void set_taskbar_height(int height) { taskbar_height_ = height; }
    void on_paste(std::function<void()> pasted) { pasted_ = std::move(pasted); }

private:
    CallLog& calls_;
    std::string foreground_;
    int taskbar_height_ = 48;  // a common panel height
    std::function<void()> pasted_;
};

}  // namespace olix::shell::headless
