// The headless clipboard: an in-memory owner that the test routes set and
// whose changes reach the page like the desktop's.

#include <glib.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>

#include "common/base64.hpp"
#include "common/try.hpp"
#include "shell/clipboard_plugin.hpp"
#include "shell/headless/doubles.hpp"
#include "shell/headless/headless_backend.hpp"
#include "shell/png.hpp"

namespace olix::shell::headless {

Result<> ClipboardDouble::start_monitor(std::function<void(std::uint64_t)> changed) {
    calls_.record("clipboard.start_monitor");
    if (!changed_) {
        changed_ = std::move(changed);
        take_snapshot(false);
    }
    return {};
}

void ClipboardDouble::snapshot(std::optional<std::uint64_t> id, SnapshotDone done) {
    if (id) {
        return done(kept_.find(*id));
    }
    if (changed_) {
        return done(newest_);
    }
    done(std::make_shared<const ClipboardSnapshot>(ClipboardSnapshot{0, readable()}));
}

namespace {

// The call log's record of a write: the formats it gave, the image as base64.
nlohmann::json written(const ClipboardContent& content) {
    nlohmann::json args = nlohmann::json::object();
    if (content.text) {
        args["text"] = *content.text;
    }
    if (content.rtf) {
        args["rtf"] = *content.rtf;
    }
    if (content.html) {
        args["html"] = *content.html;
    }
    if (content.png) {
        args["image"] = to_base64(*content.png);
    }
    if (content.files) {
        args["files"] = *content.files;
    }
    return args;
}

}  // namespace

void ClipboardDouble::write(ClipboardContent content, WriteDone done) {
    calls_.record("clipboard.write", written(content));
    set(std::move(content), false);
    own_unread_ = true;
    done({});
}

void ClipboardDouble::write_after_read(ClipboardContent content, WriteDone done) {
    if (!own_unread_) {
        return write(std::move(content), std::move(done));
    }
    if (pending_) {
        finish_pending();  // the newer write goes after it
    }
    pending_ = std::make_unique<Pending>(Pending{std::move(content), std::move(done), 0});
    pending_->timer = g_timeout_add(
        read_wait_ms,
        [](gpointer self) -> gboolean {
            auto& clipboard = *static_cast<ClipboardDouble*>(self);
            clipboard.pending_->timer = 0;
            clipboard.finish_pending();
            return G_SOURCE_REMOVE;
        },
        this);
}

void ClipboardDouble::mark_read() {
    own_unread_ = false;
    if (pending_) {
        finish_pending();
    }
}

void ClipboardDouble::finish_pending() {
    const std::unique_ptr<Pending> pending = std::move(pending_);
    if (pending->timer != 0) {
        g_source_remove(pending->timer);
    }
    write(std::move(pending->content), std::move(pending->done));
}

ClipboardDouble::~ClipboardDouble() {
    if (pending_ && pending_->timer != 0) {
        g_source_remove(pending_->timer);
    }
}

void ClipboardDouble::set(ClipboardContent content, bool secret) {
    content_ = std::move(content);
    secret_ = secret;
    own_unread_ = false;
    if (changed_) {
        take_snapshot(true);
    }
}

ClipboardContent ClipboardDouble::readable() const {
    return secret_ ? ClipboardContent{} : content_;
}

void ClipboardDouble::take_snapshot(bool report) {
    if (secret_) {
        // Never read: later reads without a number see nothing, and no number is used up.
        newest_ = std::make_shared<const ClipboardSnapshot>();
        return;
    }
    newest_ = std::make_shared<const ClipboardSnapshot>(ClipboardSnapshot{++last_id_, content_});
    kept_.add(newest_);
    if (report) {
        changed_(newest_->id);
    }
}

namespace {

struct Given {
    ClipboardContent content;
    bool secret = false;
};

// The body of the `clipboard` route; null counts as absent.
Result<Given> parse_body(const nlohmann::json& body) {
    if (!body.is_object()) {
        return fail("clipboard: expected an object of text, html, rtf, image, files and hint");
    }
    Given given;
    for (const auto& [key, value] : body.items()) {
        if (value.is_null()) {
            continue;
        }
        if (key == "text" || key == "html" || key == "rtf" || key == "hint") {
            if (!value.is_string()) {
                return fail("clipboard: " + key + " is a text");
            }
            const std::string text = value.get<std::string>();
            if (key == "text") {
                given.content.text = text;
            } else if (key == "html") {
                given.content.html = text;
            } else if (key == "rtf") {
                given.content.rtf = text;
            } else {
                given.secret = text == "secret";
            }
        } else if (key == "image") {
            OLIX_TRY_AS(std::string png,
                        value.is_string() ? png_from_base64(value.get<std::string>())
                                          : fail("it is not a text"),
                        "clipboard: image is the base64 of a PNG");
            given.content.png = std::move(png);
        } else if (key == "files") {
            const bool paths =
                value.is_array() && std::ranges::all_of(value, [](const auto& path) {
                    return path.is_string() &&
                           g_path_is_absolute(path.template get<std::string>().c_str());
                });
            if (!paths) {
                return fail("clipboard: files is a list of absolute paths");
            }
            given.content.files = value.get<std::vector<std::string>>();
        } else {
            return fail("clipboard: unknown field " + key);
        }
    }
    return given;
}

}  // namespace

void add_clipboard_routes(HeadlessBackend& backend, App&) {
    // {"text","html","rtf","image","files","hint"}: exactly these formats, as
    // another program copied them; hint "secret" marks a password manager's copy.
    backend.add_test_route("clipboard", [&backend](const nlohmann::json& body, Responder done) {
        auto given = parse_body(body);
        if (!given) {
            return done.reject(given.error().message());
        }
        backend.clipboard()->set(std::move(given->content), given->secret);
        done.resolve(nullptr);
    });
}

}  // namespace olix::shell::headless
