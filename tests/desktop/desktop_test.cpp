// The desktop back end under a real X server (Xvfb with openbox): the window,
// the bridge between page and shell, navigation and the page's policy, and
// storage that outlives the process.

#include <arpa/inet.h>
#include <glib.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "harness.hpp"
#include "loopback_listener.hpp"
#include "shell/gobject.hpp"
#include "shell/gtk/bridge.hpp"
#include "test_support.hpp"
#include "x11_probe.hpp"

namespace {

using nlohmann::json;
using namespace olix::desktop_test;
namespace shell = olix::shell;

// Runs `fn` once on the main loop after `ms` milliseconds.
void after(guint ms, std::function<void()> fn) {
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, ms,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(fn)),  // owned by the timer
        [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// Calls `then` once `ready` holds, checking every 50 ms, or after the last try.
void poll_then(std::function<bool()> ready, std::function<void()> then, int tries = 200) {
    if (ready() || tries <= 1) {
        return then();
    }
    after(50, [ready = std::move(ready), then = std::move(then), tries]() mutable {
        poll_then(std::move(ready), std::move(then), tries - 1);
    });
}

// Hands the colour at the window's centre to `done` once it is the page's, or
// the last colour seen when the tries run out.
void wait_for_page_colour(X11Probe& x, Window window, std::function<void(std::string)> done,
                          int tries = 100) {
    const auto centre = x.centre(window);
    if (!centre) {
        return done("");
    }
    screen_colour(*centre, [&x, window, done = std::move(done), tries](std::string colour) {
        if (colour == page_colour || tries <= 1) {
            return done(colour);
        }
        after(50, [&x, window, done, tries] { wait_for_page_colour(x, window, done, tries - 1); });
    });
}

struct SpawnResult {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs the page in a process of its own: the environment is ours plus `changes`
// (a null value unsets the variable).
SpawnResult run_page_process(const std::string& scenario, const json& input,
                             const std::vector<std::pair<std::string, const char*>>& changes = {}) {
    gchar** env = g_get_environ();
    for (const auto& [name, value] : changes) {
        env = value ? g_environ_setenv(env, name.c_str(), value, TRUE)
                    : g_environ_unsetenv(env, name.c_str());
    }
    const std::string input_text = input.dump();
    std::vector<char*> argv{const_cast<char*>(DESKTOP_PAGE_RUNNER),
                            const_cast<char*>(scenario.c_str()),
                            const_cast<char*>(input_text.c_str()), nullptr};
    gchar* out = nullptr;
    gchar* err = nullptr;
    SpawnResult result;
    GError* error = nullptr;
    if (!g_spawn_sync(nullptr, argv.data(), env, G_SPAWN_DEFAULT, nullptr, nullptr, &out, &err,
                      &result.status, &error)) {
        result.err = error->message;
        g_error_free(error);
    }
    g_strfreev(env);
    result.out = out ? out : "";
    result.err += err ? err : "";
    g_free(out);
    g_free(err);
    return result;
}

// A plain HTTP listener on 127.0.0.1 that records the request lines it gets.
// A connection that never sends a request (the engine may open one while it
// still decides about a navigation) is not a hit and never holds it up.
class ForeignSite {
public:
    ForeignSite() : thread_([this] { serve(); }) { EXPECT_NE(listener_.port(), 0); }
    ~ForeignSite() {
        stop_.store(true);
        thread_.join();
    }
    ForeignSite(const ForeignSite&) = delete;
    ForeignSite& operator=(const ForeignSite&) = delete;

    std::uint16_t port() const { return listener_.port(); }
    std::vector<std::string> hits() const {
        std::lock_guard lock(mutex_);
        return hits_;
    }

private:
    void serve() {
        std::vector<pollfd> watched{{listener_.fd(), POLLIN, 0}};
        while (!stop_.load()) {
            if (::poll(watched.data(), watched.size(), 50) <= 0) {
                continue;
            }
            for (std::size_t i = watched.size(); i-- > 1;) {
                if (watched[i].revents != 0) {
                    answer(watched[i].fd);
                    ::close(watched[i].fd);
                    watched.erase(watched.begin() + static_cast<std::ptrdiff_t>(i));
                }
            }
            if ((watched[0].revents & POLLIN) != 0) {
                if (const int client = ::accept(listener_.fd(), nullptr, nullptr); client >= 0) {
                    watched.push_back({client, POLLIN, 0});
                }
            }
        }
        for (std::size_t i = 1; i < watched.size(); ++i) {
            ::close(watched[i].fd);
        }
    }

    void answer(int client) {
        char buffer[2048];
        const ssize_t got = ::read(client, buffer, sizeof buffer);
        if (got <= 0) {
            return;  // closed without a request
        }
        const std::string request(buffer, static_cast<std::size_t>(got));
        {
            std::lock_guard lock(mutex_);
            hits_.push_back(request.substr(0, request.find('\r')));
        }
        const std::string reply =
            "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nAccess-Control-Allow-Origin: *\r\n"
            "Content-Length: 16\r\nConnection: close\r\n\r\n<p>foreign</p>\r\n";
        (void)!::write(client, reply.data(), reply.size());
    }

    olix::testing_support::LoopbackListener listener_;  // before the thread that serves it
    std::atomic<bool> stop_{false};
    std::thread thread_;
    mutable std::mutex mutex_;
    std::vector<std::string> hits_;
};

// Lower-case, so that `ctest -R desktop` picks these tests.
class desktop : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) {
            GTEST_SKIP() << "no X display (DISPLAY is not set)";
        }
    }
    olix::testing_support::TempHome home_;
};

TEST_F(desktop, WindowStartsHiddenOffTheTaskbarAndThePageShowsIt) {
    X11Probe x;
    ASSERT_TRUE(x.connected());
    std::optional<Window> window;
    Window bystander = None;
    const Probe probe = [&](const std::string& step, const json&, shell::Responder responder) {
        if (step == "hidden") {
            // After a hide the window manager may take a moment to let go of it.
            poll_then([&] { return (window = x.find("Olix")) && !x.viewable(*window); },
                      [&, responder] {
                          responder.resolve(window ? x.describe(*window) : json(nullptr));
                      });
        } else if (step == "shown") {
            poll_then([&] { return (window = x.find("Olix")) && x.viewable(*window); },
                      [&, responder] {
                          if (!window) {
                              return responder.resolve(nullptr);
                          }
                          x.focus(*window);
                          wait_for_page_colour(x, *window, [&, responder](std::string colour) {
                              json seen = x.describe(*window);
                              seen["colour"] = colour;
                              responder.resolve(seen);
                          });
                      });
        } else if (step == "focus-away") {
            bystander = x.make_bystander();
            poll_then([&] { return x.viewable(bystander); },
                      [&, responder] {
                          x.focus(bystander);
                          responder.resolve(nullptr);
                      });
        }
    };

    const Outcome outcome = run_page({.scenario = "window", .probe = probe});
    ASSERT_TRUE(outcome.code) << outcome.code.error().message();
    ASSERT_TRUE(outcome.reported) << "the page never reported back";
    const json& r = outcome.result;
    ASSERT_FALSE(r.contains("error")) << r.dump();

    const json& hidden = r["hidden"];
    ASSERT_TRUE(hidden.is_object()) << "no window of ours titled Olix: " << r.dump();
    EXPECT_EQ(hidden.value("map_state", ""), "unmapped") << "created hidden";
    EXPECT_EQ(hidden["decorations"], 0) << "no frame";
    if (std::filesystem::exists(OLIX_SOURCE_DIR "/icons/32x32.png")) {
        EXPECT_EQ(hidden["icon_size"], json({32, 32})) << "the program's icon is compiled in";
    }
    EXPECT_EQ(r["visible_before"], false);

    EXPECT_EQ(r["show"], nullptr);
    EXPECT_EQ(r["visible_after"], true);
    const json& shown = r["shown"];
    ASSERT_TRUE(shown.is_object()) << "the window never became viewable";
    EXPECT_EQ(shown.value("map_state", ""), "viewable");
    EXPECT_EQ(shown["width"], 800);
    EXPECT_EQ(shown["height"], 600);
    EXPECT_EQ(shown["min_size"], json({800, 600})) << "not resizable";
    EXPECT_EQ(shown["max_size"], json({800, 600})) << "not resizable";
    EXPECT_THAT(shown["net_wm_state"].get<std::vector<std::string>>(),
                ::testing::IsSupersetOf({"_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER",
                                         "_NET_WM_STATE_ABOVE"}))
        << "off the taskbar and the pager, above other windows";
    EXPECT_EQ(shown.value("colour", ""), page_colour) << "the page is painted in the window";

    EXPECT_EQ(r["focus"], json({{"event", "olix://focus"}, {"payload", nullptr}}));
    EXPECT_EQ(r["blur"], json({{"event", "olix://blur"}, {"payload", nullptr}}));

    EXPECT_EQ(r["hide"], nullptr);
    EXPECT_EQ(r["visible_end"], false);
    EXPECT_EQ(r["hidden_again"].value("map_state", ""), "unmapped");
}

TEST_F(desktop, BridgeAnswersCallsAndDeliversEvents) {
    struct Case {
        std::string name;
        json call;  // {cmd, args} as the page posts it; "special" names arguments JSON cannot hold
        json expected;  // the envelope, or {"refused": text} for a refused message
    };
    const json nothing = json::object();
    const std::vector<Case> cases{
        {"arguments",
         {{"cmd", "echo"}, {"args", {{"text", "hé"}, {"n", 2}}}},
         {{"ok", {{"args", {{"text", "hé"}, {"n", 2}}}, {"raw_body", false}}}}},
        {"no arguments", {{"cmd", "echo"}}, {{"ok", {{"args", nothing}, {"raw_body", false}}}}},
        {"null arguments",
         {{"cmd", "echo"}, {"args", nullptr}},
         {{"ok", {{"args", nothing}, {"raw_body", false}}}}},
        {"cyclic arguments",
         {{"cmd", "echo"}, {"special", "cycle"}},
         {{"ok", {{"args", nothing}, {"raw_body", true}}}}},
        {"arguments nested too deep",
         {{"cmd", "echo"}, {"special", "deep"}},
         {{"err", "invalid arguments for command `echo`: JSON nested deeper than 256 levels"}}},
        {"a text with a lone surrogate",
         {{"cmd", "echo"}, {"special", "loneSurrogate"}},
         {{"err",
           "invalid arguments for command `echo`: not JSON at line 1, column 18: syntax error "
           "while parsing value - invalid string: surrogate U+D800..U+DBFF must be followed by "
           "U+DC00..U+DFFF; last read: '\"ab\\ud800\"'"}}},
        {"answer from another thread",
         {{"cmd", "elsewhere"}, {"args", {{"n", 3}}}},
         {{"ok", {{"args", {{"n", 3}}}, {"other_thread", true}}}}},
        {"unknown command", {{"cmd", "nope"}}, {{"err", "command nope not found"}}},
        {"window plugin", {{"cmd", "plugin:window|is_visible"}}, {{"ok", false}}},
        {"cmd that is not a text", {{"cmd", 42}}, {{"refused", "a call's cmd is a text"}}},
    };
    json page_cases = json::array();
    for (const Case& c : cases) {
        page_cases.push_back(c.call);
    }
    // Characters that end a script or a line in JavaScript must arrive as they were.
    const json payload = {{"n", 1}, {"text", "hé \u2028 \"</script>\\"}, {"list", {1, nullptr}}};

    const Outcome outcome =
        run_page({.scenario = "bridge", .input = {{"cases", page_cases}, {"payload", payload}}});
    ASSERT_TRUE(outcome.code) << outcome.code.error().message();
    ASSERT_TRUE(outcome.reported) << "the page never reported back";
    const json& r = outcome.result;
    ASSERT_FALSE(r.contains("error")) << r.dump();

    ASSERT_EQ(r["answers"].size(), cases.size()) << r.dump();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const json& answer = r["answers"][i];
        if (cases[i].expected.contains("refused")) {
            EXPECT_EQ(answer, cases[i].expected) << cases[i].name;
            continue;
        }
        EXPECT_EQ(answer.value("type", ""), "string")
            << cases[i].name << ": the envelope comes as text";
        EXPECT_EQ(json::parse(answer.value("reply", ""), nullptr, false), cases[i].expected)
            << cases[i].name << ": " << answer.dump();
    }
    EXPECT_EQ(r["event"], json({{"event", "test://ping"}, {"payload", payload}}));
}

TEST_F(desktop, RefusesForeignNavigationAndSendsThePolicy) {
    // Each leaves the page for the foreign site if it is let through; the site's
    // log names the one that was (/location, /open, …).
    const json attempts = {"location", "open", "link", "link_blank"};
    ForeignSite site;
    const Outcome outcome = run_page(
        {.scenario = "navigate", .input = {{"port", site.port()}, {"attempts", attempts}}});
    ASSERT_TRUE(outcome.code) << outcome.code.error().message();
    ASSERT_TRUE(outcome.reported) << "the page never reported back; the foreign site saw: "
                                  << json(site.hits()).dump();
    const json& r = outcome.result;
    ASSERT_FALSE(r.contains("error")) << r.dump();

    EXPECT_EQ(site.hits(), std::vector<std::string>{}) << "nothing reaches another origin";
    EXPECT_EQ(r.value("href", ""), "olix://localhost/index.html");
    EXPECT_EQ(r["marker"], json("same")) << "the document was never replaced";

    EXPECT_EQ(r.value("fetched", ""), "refused");
    EXPECT_THAT(r["violations"].get<std::vector<std::string>>(),
                ::testing::Contains("connect-src"));
    EXPECT_EQ(r["inline_ran"], false) << "inline script without a hash is refused";
    EXPECT_EQ(r["hashed_ran"], true) << "inline script with its hash in the policy runs";
    EXPECT_EQ(r["policy"],
              "default-src 'self'; script-src 'self' " + hashed_script_source_hash() +
                  "; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob: https:; "
                  "media-src 'self' data: blob:; connect-src 'self'; object-src 'none'; "
                  "base-uri 'none'; form-action 'none'; frame-ancestors 'none'");
    EXPECT_TRUE(r.value("type", "").starts_with("text/javascript")) << r["type"];
    EXPECT_EQ(r.value("missing", ""), "refused") << "an unknown file is not found";
}

TEST_F(desktop, LocalStorageSurvivesARestart) {
    const std::string value = "kept " + std::to_string(::getpid());
    const SpawnResult first = run_page_process("store", {{"write", value}});
    ASSERT_EQ(first.status, 0) << first.out << first.err;
    EXPECT_EQ(json::parse(first.out, nullptr, false), json({{"value", value}})) << first.out;

    const auto storage = home_.data_dir() / "webview";
    ASSERT_TRUE(std::filesystem::is_directory(storage));
    EXPECT_FALSE(std::filesystem::is_empty(storage)) << "local storage lives in the data directory";

    const SpawnResult second = run_page_process("store", json::object());
    ASSERT_EQ(second.status, 0) << second.out << second.err;
    EXPECT_EQ(json::parse(second.out, nullptr, false), json({{"value", value}})) << second.out;
}

// Not a fixture test: it needs no display, only a home.
// A number beyond a double's range does not survive the page's message to the
// shell, but the script value it is read from may hold one (JSON.rawJSON):
// the call is refused as not JSON, and nothing ends.
TEST(desktop_bridge, RefusesANumberOutOfRangeAsNotJson) {
    const shell::GObjectPtr<JSCContext> context(jsc_context_new());
    const shell::GObjectPtr<JSCValue> message(jsc_context_evaluate(
        context.get(), "({cmd: 'execute', args: {query: 'SELECT 1', n: [JSON.rawJSON('1e400')]}})",
        -1));
    const auto call = shell::gtk::read_call(message.get());
    ASSERT_TRUE(call) << call.error().message();
    EXPECT_EQ(call->refusal,
              "invalid arguments for command `execute`: not JSON: number overflow "
              "parsing '1e400'");
}

TEST(desktop_start, FailsWithoutAnX11Display) {
    olix::testing_support::TempHome home;
    const std::vector<std::pair<std::string, std::vector<std::pair<std::string, const char*>>>>
        cases{
            {"display that is not there", {{"DISPLAY", ":4711"}}},
            {"Wayland only", {{"DISPLAY", nullptr}, {"WAYLAND_DISPLAY", "olix-test-nowhere"}}},
        };
    for (const auto& [name, changes] : cases) {
        const SpawnResult run = run_page_process("store", json::object(), changes);
        EXPECT_NE(run.status, 0) << name;
        EXPECT_NE(run.out.find("start failed: cannot open the display"), std::string::npos)
            << name << ": " << run.out << run.err;
    }
}

}  // namespace
