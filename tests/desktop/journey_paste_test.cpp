// Olix used as a person uses it: copies made in other programs, the strip
// brought up by its shortcut, and Enter pasting into the program in front,
// a GTK entry or a terminal; and the strip's slide seen by another client.

#include <gtest/gtest.h>  // before Xlib, whose macros clash with it

#include <glib.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "child.hpp"
#include "journey.hpp"

namespace {

using namespace std::chrono_literals;
using olix::desktop_test::find_text;
using olix::desktop_test::Journey;
using olix::testing_support::Child;
using olix::testing_support::wait_for;
using olix::testing_support::wait_until;

// Where a top-level window shows on the screen, frame after frame, as another
// client hears of it: every map, move and reparenting of the window and of
// the window manager's frame around it, in the server's own order.
class PlaceWatch {
public:
    PlaceWatch(const std::string& display, Window client)
        : display_(XOpenDisplay(display.c_str())), client_(client) {
        root_ = DefaultRootWindow(display_);
        XSelectInput(display_, root_, SubstructureNotifyMask);
        XSelectInput(display_, client_, StructureNotifyMask);
        Window root = None;
        Window* children = nullptr;
        unsigned int count = 0;
        XQueryTree(display_, client_, &root, &parent_, &children, &count);
        if (children != nullptr) {
            XFree(children);
        }
        XWindowAttributes attributes{};
        XGetWindowAttributes(display_, client_, &attributes);
        offset_ = {attributes.x, attributes.y};
        client_mapped_ = attributes.map_state != IsUnmapped;
        if (parent_ != root_ && XGetWindowAttributes(display_, parent_, &attributes) != 0) {
            roots_[parent_] = {attributes.x, attributes.y};
            if (attributes.map_state != IsUnmapped) {
                mapped_.insert(parent_);
            }
        }
        XSync(display_, False);
    }
    ~PlaceWatch() { XCloseDisplay(display_); }
    PlaceWatch(const PlaceWatch&) = delete;
    PlaceWatch& operator=(const PlaceWatch&) = delete;

    // The places the window showed at since the last call, each once when it came.
    std::vector<std::pair<int, int>> shown() {
        XSync(display_, False);
        std::vector<std::pair<int, int>> places;
        while (XPending(display_) > 0) {
            XEvent event;
            XNextEvent(display_, &event);
            take(event);
            if (const auto place = visible_place(); place && place != last_) {
                places.push_back(*place);
            }
            last_ = visible_place();
        }
        return places;
    }

private:
    void take(const XEvent& event) {
        switch (event.type) {
            case CreateNotify:
                roots_[event.xcreatewindow.window] = {event.xcreatewindow.x, event.xcreatewindow.y};
                break;
            case ConfigureNotify:
                // Sent ones repeat the place in other words; only the server's count.
                if (event.xconfigure.send_event) {
                    break;
                }
                if (event.xconfigure.window == client_) {
                    offset_ = {event.xconfigure.x, event.xconfigure.y};
                } else if (event.xconfigure.event == root_) {
                    roots_[event.xconfigure.window] = {event.xconfigure.x, event.xconfigure.y};
                }
                break;
            case ReparentNotify:
                if (event.xreparent.window == client_) {
                    parent_ = event.xreparent.parent;
                    offset_ = {event.xreparent.x, event.xreparent.y};
                }
                break;
            case MapNotify:
                if (event.xmap.window == client_) {
                    client_mapped_ = true;
                } else if (event.xmap.event == root_) {
                    mapped_.insert(event.xmap.window);
                }
                break;
            case UnmapNotify:
                if (event.xunmap.window == client_) {
                    client_mapped_ = false;
                } else if (event.xunmap.event == root_) {
                    mapped_.erase(event.xunmap.window);
                }
                break;
            default:
                break;
        }
    }

    std::optional<std::pair<int, int>> visible_place() const {
        if (!client_mapped_) {
            return std::nullopt;
        }
        if (parent_ == root_) {
            return offset_;
        }
        const auto frame = roots_.find(parent_);
        if (frame == roots_.end() || !mapped_.contains(parent_)) {
            return std::nullopt;
        }
        return std::pair{frame->second.first + offset_.first,
                         frame->second.second + offset_.second};
    }

    Display* display_;
    Window client_;
    Window root_ = None;
    Window parent_ = None;
    std::pair<int, int> offset_;
    bool client_mapped_ = false;
    std::map<Window, std::pair<int, int>> roots_;  // the root's children, where they are
    std::set<Window> mapped_;
    std::optional<std::pair<int, int>> last_;
};

std::string places_text(const std::vector<std::pair<int, int>>& places) {
    std::ostringstream text;
    for (const auto& [x, y] : places) {
        text << " (" << x << "," << y << ")";
    }
    return text.str();
}

// Enter on the newest card of the shown strip. The page reloads its list
// 100 ms after a capture and nothing outside shows when it has: a copy is
// given well past that before the strip comes up.
bool paste_newest(Journey& olix) {
    std::this_thread::sleep_for(600ms);
    return olix.show() && olix.keys({"Return"});
}

class journey_paste : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(olix_.ready()) << olix_.problem(); }

    Journey olix_;
};

TEST_F(journey_paste, TheStripSlidesUpFromItsHiddenPlaceAndBackDownOffTheScreen) {
    const int shown_y = olix_.shown_y();
    const int hidden_y = shown_y + 300;
    for (int round = 0; round < 2; ++round) {
        PlaceWatch watch(olix_.display(), olix_.strip());
        // Until the page has bound the shortcut a press does nothing.
        std::vector<std::pair<int, int>> up;
        for (int press = 0; press < 10 && up.empty(); ++press) {
            olix_.keys({"ctrl+shift+v"});
            wait_until(
                [&] {
                    up = watch.shown();
                    return !up.empty();
                },
                3s);
        }
        // It has slid up once it rests at the top after a place below it.
        ASSERT_TRUE(wait_until([&] {
            const auto places = watch.shown();
            up.insert(up.end(), places.begin(), places.end());
            return up.size() > 1 && up.back() == std::pair{0, shown_y};
        })) << places_text(up)
            << olix_.output();
        // No frame off the way: each one above the one before.
        for (std::size_t i = 0; i < up.size(); ++i) {
            EXPECT_EQ(up[i].first, 0) << places_text(up);
            EXPECT_LE(up[i].second, hidden_y) << places_text(up);
            if (i > 0) {
                EXPECT_LT(up[i].second, up[i - 1].second) << "round " << round << places_text(up);
            }
        }
        // The shortcut again slides it down, and it ends wholly off the screen.
        olix_.keys({"ctrl+shift+v"});
        ASSERT_TRUE(olix_.wait_hidden()) << olix_.output();
        const auto down = watch.shown();
        for (std::size_t i = 1; i < down.size(); ++i) {
            EXPECT_GT(down[i].second, down[i - 1].second) << places_text(down);
        }
        EXPECT_TRUE(wait_until([&] {
            return olix_.probe().origin(olix_.strip()) == std::pair{0, hidden_y};
        })) << "round "
            << round << ": hidden at "
            << olix_.probe().origin(olix_.strip()).value_or(std::pair{0, 0}).second
            << places_text(down);
    }
}

TEST_F(journey_paste, AnRtfCardPastesItsPlainTextIntoAGtkEntryAndCountsAsARepeat) {
    Child target(olix_.display(), {PASTE_TARGET});
    ASSERT_EQ(target.next_line(), "focused");
    // A rich editor's copy: the words and their RTF.
    Child owner(olix_.display(),
                {CLIPBOARD_OWNER, "UTF8_STRING=rich words", "text/rtf={\\rtf1 rich words}"});
    ASSERT_EQ(owner.next_line(), "owned");
    ASSERT_TRUE(wait_until([&] {
        const auto row = find_text(olix_.db(), "rich words");
        return row && row->type == "R";
    })) << olix_.output();
    const std::size_t rows = olix_.rows().size();

    ASSERT_TRUE(paste_newest(olix_)) << olix_.output();
    std::string pasted;
    do {
        pasted = target.next_line();  // its window gaining the focus again is no text
    } while (pasted == "focused");
    EXPECT_EQ(pasted, "rich words") << olix_.output();
    // Written back and captured again, it is one more repeat of the card, not a new row.
    EXPECT_TRUE(wait_until([&] {
        const auto row = find_text(olix_.db(), "rich words");
        return row && row->updates == 1;
    })) << olix_.output();
    const auto after = olix_.rows();
    EXPECT_EQ(after.size(), rows);
    for (const auto& row : after) {
        EXPECT_FALSE(row.text.empty()) << row.type << " " << row.addition;
    }
}

TEST_F(journey_paste, ACardChosenOverATerminalIsTypedIntoIt) {
    if (!olix_.run({"sh", "-c", "command -v xterm"})) {
        GTEST_SKIP() << "needs xterm (scripts/install-deps.sh)";
    }
    const auto typed = olix_.home() / "typed";
    Child terminal(olix_.display(), {"xterm", "-T", "olix terminal", "-e", "bash", "-c",
                                     "read -r line; echo \"$line\" > '" + typed.string() + "'"});
    const auto window =
        wait_for<Window>([&] { return olix_.probe().find("olix terminal", terminal.pid()); });
    ASSERT_TRUE(window);
    ASSERT_TRUE(wait_until([&] { return olix_.probe().has_focus(*window); }));
    // A line copied whole, its line break with it.
    const std::string line = "echo from the strip";
    ASSERT_TRUE(olix_.copy(line + "\n")) << olix_.output();

    ASSERT_TRUE(paste_newest(olix_)) << olix_.output();
    EXPECT_TRUE(wait_until([&] {
        std::ifstream in(typed);
        std::string got;
        return std::getline(in, got) && got == line;
    })) << olix_.output();
}

}  // namespace
