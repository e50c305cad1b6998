#pragma once
// Olix as a person meets it: a copy of the built program in a folder of its
// own, far from the source tree, or an installed one, started from a fresh
// home on the test's desktop. Copies are made with xclip; keys, typing and the pointer go
// through xdotool; what it stored is read from its history file.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "olix_history.hpp"
#include "olix_process.hpp"
#include "test_support.hpp"
#include "tray_display.hpp"
#include "wait.hpp"
#include "x11_probe.hpp"

namespace olix::desktop_test {

// Points the update check of an Olix started on `home` at a closed loopback
// port, which answers at once: the page asks for updates at start.
void answer_updates_at_once(const std::filesystem::path& home);

class Journey {
public:
    // On `display` (":N"), or on $DISPLAY when empty; `installed` is started
    // where it lies instead of a copy of the built program. The files in
    // `models` are in the profile's models directory before the start.
    explicit Journey(const std::string& display = "", const std::filesystem::path& installed = {},
                     const std::filesystem::path& models = {});
    Journey(const Journey&) = delete;
    Journey& operator=(const Journey&) = delete;

    // Started, its window found and its first copy stored.
    bool ready() const { return problem_.empty(); }
    const std::string& problem() const { return problem_; }

    const std::filesystem::path& program() const { return program_; }
    std::filesystem::path home() const { return home_.path(); }
    std::filesystem::path db() const { return home_.data_dir() / "olix.db"; }
    std::filesystem::path log() const {
        return home_.path() / "state" / "app.olix.desktop" / "logs" / "Olix.log";
    }
    std::string output() const { return olix_->output(); }
    testing_support::OlixProcess& olix() { return *olix_; }
    X11Probe& probe() { return probe_; }
    Window strip() const { return strip_; }
    const std::string& display() const { return display_; }

    // Ends Olix and starts it again on the same home; true once its window is there.
    bool restart();

    // Copies with xclip and waits until the history holds `text`.
    bool copy(const std::string& text, const std::string& target = "UTF8_STRING");
    std::vector<Row> rows() const { return history(db()); }

    // The strip's top edge once it is shown.
    int shown_y();
    // The screen point at the middle of card `index` of the shown strip.
    std::pair<int, int> card_centre(int index);
    // Puts the pointer where card `index` will be and leaves it there.
    void rest_pointer_over_card(int index);

    // The shortcut, until the strip stands at its shown place with the keyboard.
    bool show();
    bool visible() { return probe_.viewable(strip_); }
    // Until the strip is hidden and the keyboard has a window again.
    bool wait_hidden();

    // Rests the pointer on the tray icon: whether a tooltip comes up within
    // `limit`. The pointer is taken away again afterwards.
    bool tray_tooltip_shown(std::chrono::milliseconds limit);

    // xdotool's key names ("ctrl+shift+v", "BackSpace", "super+2"), one stroke each.
    bool keys(const std::vector<std::string>& names);
    // Types `text` as key strokes.
    bool type(const std::string& text);
    // Runs a program with DISPLAY set to this desktop; true when it ended well.
    bool run(const std::vector<std::string>& argv);

private:
    testing_support::TempHome home_;
    std::string display_;
    std::filesystem::path program_;
    std::optional<testing_support::OlixProcess> olix_;
    X11Probe probe_;
    Window strip_ = 0;
    std::string problem_;
};

}  // namespace olix::desktop_test

// In a test's body: skips the test where there is no X server, else asserts
// that the journey's Olix came up.
#define NEEDS_DESKTOP(olix)                                            \
    if (!(olix).ready() && (olix).problem() == "no X server") {        \
        GTEST_SKIP() << "needs an X server (scripts/with-display.sh)"; \
    }                                                                  \
    ASSERT_TRUE((olix).ready()) << (olix).problem()

// In a test's body: a desktop of its own with a system tray (the test skipped
// without Xvfb and fluxbox), and the journey's Olix come up on it.
#define START_TRAY_JOURNEY(desktop, journey)                     \
    START_TRAY_DESKTOP(desktop);                                 \
    ::olix::desktop_test::Journey journey((desktop)->display()); \
    ASSERT_TRUE((journey).ready()) << (journey).problem()
