#pragma once
// A private X server with fluxbox, whose toolbar holds a system tray along the
// bottom edge of a 1920×1080 screen, or of one of another size.

#include <glib.h>

#include <filesystem>
#include <optional>
#include <string>

namespace olix::desktop_test {

class TrayDisplay {
public:
    // Whether Xvfb and fluxbox are installed at all.
    static bool available();

    // `screen` as Xvfb takes it: width x height x depth.
    explicit TrayDisplay(const std::string& screen = "1920x1080x24");
    ~TrayDisplay();
    // A desktop whose tray stands, started again once: on a loaded machine
    // fluxbox now and then never raises its tray, and a second desktop does.
    // Not ready() when neither did.
    static void start(std::optional<TrayDisplay>& desktop,
                      const std::string& screen = "1920x1080x24");
    TrayDisplay(const TrayDisplay&) = delete;
    TrayDisplay& operator=(const TrayDisplay&) = delete;

    // Xvfb and fluxbox run and the tray has taken its selection.
    bool ready() const { return ready_; }
    // Why it is not ready.
    const std::string& problem() const { return problem_; }
    // ":N"
    const std::string& display() const { return display_; }
    // Ends the X server, as a session that ends does, and waits for it.
    void end_server();

private:
    // fluxbox's own home, with a configuration that starts no helper program.
    std::filesystem::path home_;
    GPid xvfb_ = 0;
    GPid fluxbox_ = 0;
    bool ready_ = false;
    std::string display_;
    std::string problem_;
};

}  // namespace olix::desktop_test

// In a test's body: skips the test without Xvfb and fluxbox, else starts a
// tray desktop in `desktop`, a std::optional<TrayDisplay>, and asserts that it stands.
#define START_TRAY_DESKTOP(desktop)                         \
    if (!olix::desktop_test::TrayDisplay::available()) {    \
        GTEST_SKIP() << "needs Xvfb and fluxbox";           \
    }                                                       \
    std::optional<olix::desktop_test::TrayDisplay> desktop; \
    olix::desktop_test::TrayDisplay::start(desktop);        \
    ASSERT_TRUE((desktop)->ready()) << (desktop)->problem()
