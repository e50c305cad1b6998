#include "harness.hpp"

#include <glib.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "shell/app.hpp"
#include "shell/context.hpp"
#include "shell/gtk/gtk.hpp"
#include "shell/window_plugin.hpp"

namespace olix::desktop_test {

namespace {

namespace shell = olix::shell;
using nlohmann::json;

constexpr guint page_timeout_seconds = 40;
constexpr const char* inline_script = "window.inlineRan = true;";

std::string read_page_script() {
    std::ifstream in(OLIX_SOURCE_DIR "/tests/desktop/test_page.js");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class TestAssets final : public shell::AssetSource {
public:
    std::optional<std::string> get(std::string_view path) const override {
        if (path == "/index.html") {
            return std::string(
                       "<!doctype html><html><head><meta charset=\"utf-8\"><title>t</title>") +
                   "<style>html, body { margin: 0; height: 100%; background: rgb(18, 160, 96); }"
                   "</style><script>" +
                   inline_script + "</script><script>" + hashed_script_source() +
                   "</script><script src=\"/test.js\"></script></head><body></body></html>";
        }
        if (path == "/test.js") {
            return script_;
        }
        return std::nullopt;
    }

private:
    std::string script_ = read_page_script();
};

}  // namespace

std::string hashed_script_source() {
    return "window.hashedRan = true;";
}

std::string hashed_script_source_hash() {
    const std::string source = hashed_script_source();
    GChecksum* checksum = g_checksum_new(G_CHECKSUM_SHA256);
    g_checksum_update(checksum, reinterpret_cast<const guchar*>(source.data()),
                      static_cast<gssize>(source.size()));
    guint8 digest[32];
    gsize length = sizeof digest;
    g_checksum_get_digest(checksum, digest, &length);
    g_checksum_free(checksum);
    const std::unique_ptr<gchar, decltype(&g_free)> base64(g_base64_encode(digest, length),
                                                           &g_free);
    return "'sha256-" + std::string(base64.get()) + "'";
}

Outcome run_page(const PageRun& run) {
    Outcome outcome;
    const std::thread::id main_thread = std::this_thread::get_id();

    auto handler = [&](shell::App& self, shell::Invoke& call) {
        if (call.command == "scenario") {
            call.responder.resolve({{"name", run.scenario}, {"input", run.input}});
        } else if (call.command == "done") {
            outcome.reported = true;
            outcome.result = call.args;
            call.responder.resolve(nullptr);
            self.backend().quit(0);
        } else if (call.command == "echo") {
            call.responder.resolve({{"args", call.args}, {"raw_body", call.raw_body}});
        } else if (call.command == "elsewhere") {
            // Answered from a worker, which says whether it is another thread.
            self.runtime().spawn([responder = call.responder, args = call.args, main_thread] {
                responder.resolve(
                    {{"args", args}, {"other_thread", std::this_thread::get_id() != main_thread}});
            });
        } else if (call.command == "emit") {
            self.runtime().spawn([&self, args = call.args] {
                self.emit(args.at("event").get<std::string>(), args.at("payload"));
            });
            call.responder.resolve(nullptr);
        } else if (call.command == "probe" && run.probe) {
            run.probe(call.args.value("step", ""), call.args, call.responder);
        } else {
            return false;
        }
        return true;
    };

    shell::gtk::Options options;
    options.script_hashes = {hashed_script_source_hash()};
    std::unique_ptr<shell::App> built =
        shell::Builder()
            .plugin(std::make_unique<shell::WindowPlugin>())
            .invoke_handler(handler)
            .build(shell::build_app_context(std::make_shared<TestAssets>()),
                   shell::gtk::make_backend(std::move(options)));
    shell::App* app = built.get();

    struct Timeout {
        shell::App* app;
        bool fired = false;
    } timeout{app};
    const guint timer = g_timeout_add_seconds(
        page_timeout_seconds,
        [](gpointer data) -> gboolean {
            auto& self = *static_cast<Timeout*>(data);
            self.fired = true;
            self.app->backend().quit(1);
            return G_SOURCE_REMOVE;
        },
        &timeout);
    outcome.code = app->run();
    if (!timeout.fired) {
        g_source_remove(timer);
    }
    if (run.finished) {
        run.finished(outcome);
    }
    return outcome;
}

}  // namespace olix::desktop_test
