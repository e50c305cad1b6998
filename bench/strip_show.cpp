// From the window shortcut to the strip on the screen showing the copy made
// just before it. Olix starts in a fresh home on the current X server; before
// each show a new colour is copied with xclip (a colour entry paints its
// card's body in that colour), and once it is stored the shortcut is pressed
// through XTest. The show counts as done when the first card, at the strip's
// shown place, has that colour on the screen. Prints the first show and the
// median, p95 and max of all of them, and when the window was mapped, stood
// at its place and showed the copy.
//
//   scripts/with-display.sh build/bench/bench_strip_show [shows] [history rows] [program] [images]
//   (default 50 shows into a fresh, empty history, with the program built beside it;
//   `images` 16-bit 4000×3000 pictures the newest entries of the history before the start, and
//   the program's memory printed at the end)

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <glib.h>
#include <sched.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fresh_profile.hpp"
#include "history_schema.hpp"
#include "large_png.hpp"
#include "olix_history.hpp"
#include "process_memory.hpp"
#include "x11_probe.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

double ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// Writes `text` with xclip, which forks a server and returns once it owns the clipboard.
bool xclip(const std::string& text) {
    return olix::desktop_test::run_with_input({"xclip", "-selection", "clipboard"}, text);
}

// Whether the history file holds a row with exactly this text.
class History {
public:
    explicit History(std::filesystem::path file) : file_(std::move(file)) {}
    ~History() { sqlite3_close(db_); }
    History(const History&) = delete;
    History& operator=(const History&) = delete;

    bool holds(const std::string& text) {
        // A fresh home has no file until the program has made it.
        if (db_ == nullptr && std::filesystem::exists(file_)) {
            if (sqlite3_open_v2(file_.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
                sqlite3_close(db_);
                db_ = nullptr;
                return false;
            }
            sqlite3_busy_timeout(db_, 1000);
        }
        if (db_ == nullptr) {
            return false;
        }
        sqlite3_stmt* query = nullptr;
        bool found = false;
        if (sqlite3_prepare_v2(db_, "SELECT 1 FROM olix WHERE text = ? LIMIT 1", -1, &query,
                               nullptr) == SQLITE_OK) {
            sqlite3_bind_text(query, 1, text.c_str(), -1, SQLITE_TRANSIENT);
            found = sqlite3_step(query) == SQLITE_ROW;
        }
        sqlite3_finalize(query);
        return found;
    }

private:
    std::filesystem::path file_;
    sqlite3* db_ = nullptr;
};

bool wait_until(const std::function<bool()>& done, Clock::duration limit,
                Clock::duration poll = 10ms) {
    const auto end = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(poll);
    }
    return true;
}

// Puts `count` different 4000×3000 pictures in the history, newer than its other entries.
std::size_t add_pictures(const std::filesystem::path& file, int count) {
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO olix (type, text, addition, application, device, updated_at) "
                       "VALUES ('I', '', ?1, 'viewer', 'L', datetime('2026-06-01', '+' || ?2 || "
                       "' seconds'))",
                       -1, &insert, nullptr);
    std::size_t size = 0;
    for (int i = 0; i < count; ++i) {
        const std::string png =
            olix::desktop_test::large_png(false, "picture " + std::to_string(i));
        size = png.size();
        gchar* base64 = g_base64_encode(reinterpret_cast<const guchar*>(png.data()), png.size());
        sqlite3_bind_text(insert, 1, base64, -1, g_free);
        sqlite3_bind_int(insert, 2, i);
        if (sqlite3_step(insert) != SQLITE_DONE) {
            std::fprintf(stderr, "cannot add a picture: %s\n", sqlite3_errmsg(db));
        }
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_close(db);
    return size;
}

// The bench's own keyboard and pointer through XTest, on a connection of
// their own; what it sees of the desktop is the probe's.
class Keys {
public:
    Keys() : display_(XOpenDisplay(nullptr)) {}
    ~Keys() {
        if (display_ != nullptr) {
            XCloseDisplay(display_);
        }
    }
    Keys(const Keys&) = delete;
    Keys& operator=(const Keys&) = delete;

    bool connected() const { return display_ != nullptr; }

    // Whether a passive grab of Ctrl+Shift+V is already someone else's.
    bool shortcut_taken() {
        const KeyCode v = XKeysymToKeycode(display_, XK_v);
        taken_ = false;
        const auto saved = XSetErrorHandler([](Display*, XErrorEvent* event) {
            if (event->error_code == BadAccess) {
                taken_ = true;
            }
            return 0;
        });
        XGrabKey(display_, v, ControlMask | ShiftMask, DefaultRootWindow(display_), False,
                 GrabModeAsync, GrabModeAsync);
        XSync(display_, False);
        if (!taken_) {
            XUngrabKey(display_, v, ControlMask | ShiftMask, DefaultRootWindow(display_));
            XSync(display_, False);
        }
        XSetErrorHandler(saved);
        return taken_;
    }

    // Ctrl+Shift+V, pressed and let go; answers when the V went down.
    Clock::time_point press_shortcut() {
        const KeyCode control = XKeysymToKeycode(display_, XK_Control_L);
        const KeyCode shift = XKeysymToKeycode(display_, XK_Shift_L);
        const KeyCode v = XKeysymToKeycode(display_, XK_v);
        XTestFakeKeyEvent(display_, control, True, CurrentTime);
        XTestFakeKeyEvent(display_, shift, True, CurrentTime);
        XSync(display_, False);
        XTestFakeKeyEvent(display_, v, True, CurrentTime);
        XSync(display_, False);
        const auto pressed = Clock::now();
        XTestFakeKeyEvent(display_, v, False, CurrentTime);
        XTestFakeKeyEvent(display_, shift, False, CurrentTime);
        XTestFakeKeyEvent(display_, control, False, CurrentTime);
        XSync(display_, False);
        return pressed;
    }

    void pointer_to(int x, int y) {
        XTestFakeMotionEvent(display_, DefaultScreen(display_), x, y, CurrentTime);
        XSync(display_, False);
    }

private:
    static inline bool taken_ = false;
    Display* display_;
};

// Where the first card's body lies in the shown strip: below the main bar,
// the strip's top padding and the card's header, left of its centred text.
constexpr int strip_height = 300;
constexpr int card_body_x = 24 + 16;
constexpr int card_body_y = 56 + 20 + 150;

// Colours far from the screen's greys and blues, none twice.
std::pair<std::string, unsigned long> colour(int i) {
    const unsigned long red = 0xC0 + (i * 7) % 0x3F;
    const unsigned long green = 0x20 + (i * 13) % 0x60;
    const unsigned long blue = 0x10 + (i / 8) * 3 % 0x30;
    const unsigned long rgb = red << 16 | green << 8 | blue;
    char text[16];
    std::snprintf(text, sizeof text, "#%06lX", rgb);
    return {text, rgb};
}

bool close_to(unsigned long a, unsigned long b) {
    for (int shift = 0; shift <= 16; shift += 8) {
        const int x = static_cast<int>((a >> shift) & 0xFF);
        const int y = static_cast<int>((b >> shift) & 0xFF);
        if (std::abs(x - y) > 2) {
            return false;
        }
    }
    return true;
}

double percentile(std::vector<double> values, double p) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const auto rank = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(values.size() - 1, rank)];
}

struct Show {
    double mapped = -1;   // the window viewable
    double placed = -1;   // at its shown place
    double painted = -1;  // the copy on its first card
};

void print_row(const char* name, const std::vector<double>& values) {
    if (values.empty()) {
        std::printf("%-22s  (none)\n", name);
        return;
    }
    std::printf("%-22s  first %6.1f   median %6.1f   p95 %6.1f   max %6.1f ms\n", name,
                values.front(), percentile(values, 0.5), percentile(values, 0.95),
                *std::max_element(values.begin(), values.end()));
}

}  // namespace

int main(int argc, char** argv) {
    const int shows = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
    const int history_rows = argc > 2 ? std::max(0, std::atoi(argv[2])) : 0;
    const char* program = argc > 3 && argv[3][0] != '\0' ? argv[3] : OLIX_BINARY;
    const int pictures = argc > 4 ? std::max(0, std::atoi(argv[4])) : 0;
    if (std::getenv("DISPLAY") == nullptr) {
        std::fprintf(stderr, "needs an X server: scripts/with-display.sh %s\n", argv[0]);
        return 2;
    }
    Keys keys;
    olix::desktop_test::X11Probe probe;
    if (!keys.connected() || !probe.connected()) {
        std::fprintf(stderr, "cannot open the display\n");
        return 2;
    }
    if (keys.shortcut_taken()) {
        std::fprintf(stderr, "Ctrl+Shift+V is grabbed already on this display\n");
        return 2;
    }
    const std::filesystem::path home = olix::bench::make_temp_home();
    const std::filesystem::path data = olix::bench::make_data_dir(home);
    std::size_t picture_size = 0;
    if (history_rows > 0 || pictures > 0) {
        olix::bench::fill(data / "olix.db", history_rows, true);
        picture_size = add_pictures(data / "olix.db", pictures);
    }
    // The update check at start answers at once from a closed loopback port.
    std::filesystem::create_directories(home / "config" / "app.olix.desktop");
    std::ofstream(home / "config" / "app.olix.desktop" / "updater.json")
        << R"({"endpoint": "https://127.0.0.1:9/Olix.json"})";

    gchar** env = olix::bench::profile_environment(home);
    const std::string log = (home / "olix.out").string();
    const char* olix_argv[] = {"/bin/sh", "-c",        "exec \"$0\" >\"$1\" 2>&1",
                               program,   log.c_str(), nullptr};
    GPid olix = 0;
    if (!g_spawn_async(nullptr, const_cast<char**>(olix_argv), env, G_SPAWN_DO_NOT_REAP_CHILD,
                       nullptr, nullptr, &olix, nullptr)) {
        std::fprintf(stderr, "olix did not start\n");
        return 1;
    }
    g_strfreev(env);
    const auto finish = [&](int code) {
        ::kill(olix, SIGTERM);
        ::waitpid(olix, nullptr, 0);
        if (code != 0) {
            std::ifstream in(log);
            std::fprintf(stderr, "olix wrote:\n%s\n",
                         std::string(std::istreambuf_iterator<char>(in), {}).c_str());
        }
        std::filesystem::remove_all(home);
        return code;
    };

    std::optional<Window> strip;
    wait_until(
        [&] { return (strip = probe.find("Olix", static_cast<unsigned long>(olix))).has_value(); },
        30s, 50ms);
    if (!strip) {
        std::fprintf(stderr, "no window titled Olix\n");
        return finish(1);
    }
    // Up once a copy is stored and the shortcut is bound; then a moment of
    // rest, as before a person's first show.
    {
        History history(data / "olix.db");
        bool stored = false;
        for (int attempt = 0; attempt < 20 && !stored; ++attempt) {
            xclip("bench warm-up");
            stored = wait_until([&] { return history.holds("bench warm-up"); }, 1s, 20ms);
        }
        if (!stored || !wait_until([&] { return keys.shortcut_taken(); }, 30s, 50ms)) {
            std::fprintf(stderr, "olix never stored a copy or bound its shortcut\n");
            return finish(1);
        }
    }
    std::this_thread::sleep_for(2s);

    const int shown_y =
        probe.work_area_bottom().value_or(probe.screen_size().second) - strip_height;
    const std::pair place{0, shown_y};
    // The pointer rests away from where the strip comes up.
    keys.pointer_to(960, 10);
    std::vector<Show> results;
    std::vector<double> stored;
    int missed = 0;
    History history(data / "olix.db");
    for (int i = 0; i < shows; ++i) {
        const auto [text, rgb] = colour(i);
        const auto copied = Clock::now();
        if (!xclip(text) || !wait_until([&] { return history.holds(text); }, 5s, 2ms)) {
            std::fprintf(stderr, "copy %d was not stored\n", i);
            return finish(1);
        }
        stored.push_back(ms(Clock::now() - copied));
        const auto pressed = keys.press_shortcut();
        Show show;
        const auto limit = pressed + 5s;
        while (Clock::now() < limit) {
            const double now = ms(Clock::now() - pressed);
            if (show.mapped < 0 && probe.viewable(*strip)) {
                show.mapped = now;
            }
            if (show.mapped >= 0 && show.placed < 0 && probe.origin(*strip) == place) {
                show.placed = now;
            }
            if (close_to(probe.colour_at({card_body_x, shown_y + card_body_y}), rgb)) {
                show.painted = ms(Clock::now() - pressed);
                break;
            }
            std::this_thread::sleep_for(1ms);
        }
        if (show.painted < 0) {
            ++missed;
        }
        results.push_back(show);
        // Put away again; then the rest between two shows that a person takes.
        keys.press_shortcut();
        if (!wait_until([&] { return !probe.viewable(*strip); }, 5s)) {
            std::fprintf(stderr, "the strip did not hide after show %d\n", i);
            return finish(1);
        }
        std::this_thread::sleep_for(700ms);
    }

    std::vector<double> mapped;
    std::vector<double> placed;
    std::vector<double> painted;
    for (const auto& show : results) {
        if (show.mapped >= 0) {
            mapped.push_back(show.mapped);
        }
        if (show.placed >= 0) {
            placed.push_back(show.placed);
        }
        if (show.painted >= 0) {
            painted.push_back(show.painted);
        }
    }
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    sched_getaffinity(0, sizeof cpus, &cpus);
    std::printf("%d shows, a copy before each, into a history of %d entries, on %d processors\n",
                shows, history_rows, CPU_COUNT(&cpus));
    if (pictures > 0) {
        std::printf("with %d pictures of 4000x3000, 16-bit, %.1f MB of PNG each\n", pictures,
                    static_cast<double>(picture_size) / 1e6);
    }
    print_row("copy stored", stored);
    print_row("window mapped", mapped);
    print_row("at its shown place", placed);
    print_row("copy painted", painted);
    if (missed > 0) {
        std::printf("%d shows never painted the copy within 5 s\n", missed);
    }
    std::printf("goal: copy painted p95 under 100 ms, the first show too\n");
    if (pictures > 0) {
        olix::bench::report_memory("after the shows", static_cast<int>(olix));
    }
    return finish(0);
}
