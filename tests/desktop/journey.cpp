#include <gtest/gtest.h>  // before Xlib, whose macros clash with it

#include "journey.hpp"

#include <glib.h>

#include <chrono>
#include <cstdlib>
#include <fstream>

namespace olix::desktop_test {

namespace {

using namespace std::chrono_literals;
using testing_support::wait_for;
using testing_support::wait_until;

constexpr int strip_height = 300;  // at scale 1
// Where the cards stand in the shown strip: the main bar, the strip's top
// padding (the toolbar's room) and its left padding, then one pitch a card.
constexpr int card_top = 56 + 20;
constexpr int card_height = 300 - card_top - 8 - 12;
constexpr int card_left = 24;
constexpr int card_pitch = 252;
constexpr int card_width = 240;

}  // namespace

void answer_updates_at_once(const std::filesystem::path& home) {
    std::ofstream(home / "config" / "app.olix.desktop" / "updater.json")
        << R"({"endpoint": "https://127.0.0.1:9/Olix.json"})";
}

Journey::Journey(const std::string& display, const std::filesystem::path& installed,
                 const std::filesystem::path& models)
    : display_(display.empty() ? std::string(std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "")
                               : display),
      probe_(display_) {
    if (display_.empty() || !probe_.connected()) {
        problem_ = "no X server";
        return;
    }
    answer_updates_at_once(home_.path());
    if (!models.empty()) {
        std::error_code error;
        std::filesystem::create_directories(home_.data_dir(), error);
        std::filesystem::copy(models, home_.data_dir() / "models",
                              std::filesystem::copy_options::recursive, error);
        if (error) {
            problem_ = "cannot place the models: " + error.message();
            return;
        }
    }
    if (!installed.empty()) {
        program_ = installed;
    } else {
        // A folder of its own: nothing of the source or build tree lies beside it.
        const auto folder = home_.path() / "program";
        std::filesystem::create_directories(folder);
        program_ = folder / "olix";
        std::error_code error;
        std::filesystem::copy_file(OLIX_BINARY, program_, error);
        if (error) {
            problem_ = "cannot copy the program: " + error.message();
            return;
        }
    }
    olix_.emplace(display_, home_.path() / "olix.out", program_, home_.path());
    if (!olix_->running()) {
        problem_ = "olix did not start: " + olix_->problem();
        return;
    }
    const auto strip = wait_for<Window>([&] { return probe_.find("Olix", olix_->pid()); });
    if (!strip) {
        problem_ = "no window titled Olix\n" + olix_->output();
        return;
    }
    strip_ = *strip;
    // Until the page watches the clipboard a copy may be read and not stored:
    // the first one is made again until it is in.
    for (int attempt = 0; attempt < 10; ++attempt) {
        (void)desktop_test::copy("Olix is up", "UTF8_STRING", display_);
        if (wait_until([&] { return find_text(db(), "Olix is up").has_value(); }, 2s)) {
            return;
        }
    }
    problem_ = "the first copy was never stored\n" + olix_->output();
}

bool Journey::restart() {
    olix_.reset();
    olix_.emplace(display_, home_.path() / "olix.out", program_, home_.path());
    const auto strip = wait_for<Window>([&] { return probe_.find("Olix", olix_->pid()); });
    strip_ = strip.value_or(0);
    return strip.has_value();
}

bool Journey::copy(const std::string& text, const std::string& target) {
    return desktop_test::copy(text, target, display_) &&
           wait_until([&] { return find_text(db(), text).has_value(); });
}

int Journey::shown_y() {
    const int bottom = probe_.work_area_bottom().value_or(probe_.screen_size().second);
    return bottom - strip_height;
}

std::pair<int, int> Journey::card_centre(int index) {
    return {card_left + card_pitch * index + card_width / 2,
            shown_y() + card_top + card_height / 2};
}

void Journey::rest_pointer_over_card(int index) {
    const auto [x, y] = card_centre(index);
    run({"xdotool", "mousemove", std::to_string(x), std::to_string(y)});
}

bool Journey::show() {
    // Until the page has bound the shortcut a press does nothing, so it is
    // pressed again while the strip stays hidden.
    const std::pair<int, int> place{0, shown_y()};
    for (int press = 0; press < 20; ++press) {
        if (!visible()) {
            keys({"ctrl+shift+v"});
        }
        if (wait_until(
                [&] {
                    return visible() && probe_.origin(strip_) == place && probe_.has_focus(strip_);
                },
                3s)) {
            return true;
        }
    }
    return false;
}

bool Journey::wait_hidden() {
    // The keys a person presses next meet a desktop whose focus has settled.
    return wait_until([&] { return !visible() && probe_.keyboard_focused(); });
}

bool Journey::tray_tooltip_shown(std::chrono::milliseconds limit) {
    const auto icon = probe_.tray_icon();
    const auto centre = icon ? probe_.centre(*icon) : std::nullopt;
    if (!centre) {
        return false;
    }
    // A move within the icon: GTK shows a tooltip after motion over it.
    for (const int step : {2, 0}) {
        run({"xdotool", "mousemove", std::to_string(centre->first - step),
             std::to_string(centre->second - step)});
    }
    const bool shown = wait_until([&] { return probe_.popup(olix_->pid()).has_value(); }, limit);
    run({"xdotool", "mousemove", "960", "200"});
    wait_until([&] { return !probe_.popup(olix_->pid()); }, 3s);
    return shown;
}

bool Journey::keys(const std::vector<std::string>& names) {
    std::vector<std::string> argv{"xdotool", "key", "--delay", "40"};
    argv.insert(argv.end(), names.begin(), names.end());
    return run(argv);
}

bool Journey::type(const std::string& text) {
    return run({"xdotool", "type", "--delay", "40", text});
}

bool Journey::run(const std::vector<std::string>& argv) {
    return run_program(argv, display_);
}

}  // namespace olix::desktop_test
