#include "shell/clipboard_plugin.hpp"

#include <glib.h>

#include <algorithm>
#include <array>
#include <cassert>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "common/base64.hpp"
#include "common/log.hpp"
#include "common/try.hpp"
#include "shell/app.hpp"
#include "shell/args.hpp"
#include "shell/clipboard.hpp"
#include "shell/events.hpp"
#include "shell/gobject.hpp"
#include "shell/page_up.hpp"
#include "shell/png.hpp"

namespace olix::shell {

namespace {

using nlohmann::json;

std::string refusal(const Invoke& call, std::string_view key, std::string_view why) {
    return "invalid argument `" + std::string(key) + "` for command `" + call.command +
           "`: " + std::string(why);
}

// ---- reads and queries: answered from one snapshot ----------------------

using Reader = Result<json> (*)(const ClipboardContent&);

std::unexpected<Error> absent(std::string_view format) {
    return fail("the clipboard holds no " + std::string(format));
}

// The page takes an image without reading it: one without bytes is none.
bool has_image(const ClipboardContent& content) {
    return content.png.has_value() && !content.png->empty();
}

Result<json> file_uris(const std::vector<std::string>& paths) {
    json uris = json::array();
    for (const std::string& path : paths) {
        const GText uri(g_filename_to_uri(path.c_str(), nullptr, nullptr));
        if (!uri) {
            return fail("the clipboard holds a file path that is not absolute");
        }
        uris.push_back(uri.get());
    }
    return uris;
}

constexpr std::array<std::pair<std::string_view, Reader>, 13> readers{{
    {"has_text", [](const ClipboardContent& c) -> Result<json> { return c.text.has_value(); }},
    {"has_rtf", [](const ClipboardContent& c) -> Result<json> { return c.rtf.has_value(); }},
    {"has_html", [](const ClipboardContent& c) -> Result<json> { return c.html.has_value(); }},
    {"has_image", [](const ClipboardContent& c) -> Result<json> { return has_image(c); }},
    {"has_files", [](const ClipboardContent& c) -> Result<json> { return c.files.has_value(); }},
    {"available_types",
     [](const ClipboardContent& c) -> Result<json> {
         return json{{"text", c.text.has_value()},
                     {"rtf", c.rtf.has_value()},
                     {"html", c.html.has_value()},
                     {"image", has_image(c)},
                     {"files", c.files.has_value()}};
     }},
    {"read_text",
     [](const ClipboardContent& c) -> Result<json> {
         return c.text ? Result<json>(*c.text) : absent("text");
     }},
    {"read_rtf",
     [](const ClipboardContent& c) -> Result<json> {
         return c.rtf ? Result<json>(*c.rtf) : absent("RTF");
     }},
    {"read_html",
     [](const ClipboardContent& c) -> Result<json> {
         return c.html ? Result<json>(*c.html) : absent("HTML");
     }},
    {"read_image_base64",
     [](const ClipboardContent& c) -> Result<json> {
         return c.png ? Result<json>(to_base64(*c.png)) : absent("image");
     }},
    {"read_image_binary",
     [](const ClipboardContent& c) -> Result<json> {
         if (!c.png) {
             return absent("image");
         }
         json bytes = json::array();
         for (const char byte : *c.png) {
             bytes.push_back(static_cast<unsigned char>(byte));
         }
         return bytes;
     }},
    {"read_files",
     [](const ClipboardContent& c) -> Result<json> {
         return c.files ? Result<json>(*c.files) : absent("files");
     }},
    {"read_files_uris",
     [](const ClipboardContent& c) -> Result<json> {
         return c.files ? file_uris(*c.files) : absent("files");
     }},
}};

// A piece of the image's base64: `length` characters from `offset`, each a
// multiple of 4, so that the pieces join into the whole text. A large image
// goes to the page in pieces, so that no answer holds the main loop for long.
struct Piece {
    std::uint64_t offset = 0;
    std::optional<std::uint64_t> length;  // to the end when absent
};

Result<Piece> piece_of(const Invoke& call) {
    const Args args(call);
    OLIX_TRY_AS(std::optional<std::uint64_t> offset, args.optional<std::uint64_t>("offset"));
    OLIX_TRY_AS(std::optional<std::uint64_t> length, args.optional<std::uint64_t>("length"));
    if (offset.value_or(0) % 4 != 0) {
        return fail(refusal(call, "offset", "expected a multiple of 4"));
    }
    if (length && (*length == 0 || *length % 4 != 0)) {
        return fail(refusal(call, "length", "expected a positive multiple of 4"));
    }
    return Piece{offset.value_or(0), length};
}

Result<json> image_piece(const ClipboardContent& content, const Piece& piece) {
    if (!content.png) {
        return absent("image");
    }
    const std::string_view png = *content.png;
    const std::size_t start = std::min<std::uint64_t>(piece.offset / 4 * 3, png.size());
    const std::size_t count =
        piece.length ? std::min<std::uint64_t>(*piece.length / 4 * 3, png.size() - start)
                     : png.size() - start;
    return to_base64(png.substr(start, count));
}

void answer_image_read(ClipboardHost& host, const Invoke& call) {
    auto id = Args(call).optional<std::uint64_t>("snapshot");
    if (!id) {
        return call.responder.reject(id.error().message());
    }
    auto piece = piece_of(call);
    if (!piece) {
        return call.responder.reject(piece.error().message());
    }
    host.snapshot(*id, [responder = call.responder, piece = *piece](Result<SnapshotPtr> snapshot) {
        if (!snapshot) {
            return responder.reject(snapshot.error().message());
        }
        auto answer = image_piece((*snapshot)->content, piece);
        if (!answer) {
            return responder.reject(answer.error().message());
        }
        responder.resolve(*answer);
    });
}

void answer_read(ClipboardHost& host, const Invoke& call, Reader reader) {
    auto id = Args(call).optional<std::uint64_t>("snapshot");
    if (!id) {
        return call.responder.reject(id.error().message());
    }
    host.snapshot(*id, [responder = call.responder, reader](Result<SnapshotPtr> snapshot) {
        if (!snapshot) {
            return responder.reject(snapshot.error().message());
        }
        assert(*snapshot != nullptr);
        auto answer = reader((*snapshot)->content);
        if (!answer) {
            return responder.reject(answer.error().message());
        }
        responder.resolve(*answer);
    });
}

// ---- writes: each gives the whole new content ---------------------------

using Writer = Result<ClipboardContent> (*)(const Invoke&);

Result<std::string> text_arg(const Invoke& call, std::string_view key) {
    return Args(call).required<std::string>(key);
}

Result<std::vector<std::string>> absolute_paths(const Invoke& call) {
    OLIX_TRY_AS(std::vector<std::string> files,
                Args(call).required<std::vector<std::string>>("files"));
    for (const std::string& path : files) {
        if (!g_path_is_absolute(path.c_str())) {
            return fail(refusal(call, "files", "expected absolute paths"));
        }
    }
    return files;
}

// Local files only: a URI naming another host has no path here.
Result<std::vector<std::string>> paths_of_uris(const Invoke& call) {
    OLIX_TRY_AS(const std::vector<std::string> uris,
                Args(call).required<std::vector<std::string>>("uris"));
    std::vector<std::string> paths;
    for (const std::string& uri : uris) {
        char* raw_host = nullptr;
        const GText path(g_filename_from_uri(uri.c_str(), &raw_host, nullptr));
        const GText host(raw_host);
        if (!path || (host && std::string_view(host.get()) != "localhost")) {
            return fail(refusal(call, "uris", "expected file:// URIs of local files"));
        }
        paths.emplace_back(path.get());
    }
    return paths;
}

Result<std::string> byte_list(const Invoke& call, std::string_view key) {
    constexpr std::string_view expected = "expected a list of bytes (whole numbers 0 to 255)";
    const auto found = call.args.find(key);
    if (found == call.args.end() || found->is_null()) {
        return fail(refusal(call, key, "missing required key"));
    }
    if (!found->is_array()) {
        return fail(refusal(call, key,
                            std::string(expected) + ", found " + std::string(json_kind(*found))));
    }
    std::string bytes;
    bytes.reserve(found->size());
    for (const json& byte : *found) {
        if (!byte.is_number_integer() || byte.get<std::int64_t>() < 0 ||
            byte.get<std::int64_t>() > 255) {
            return fail(refusal(call, key, expected));
        }
        bytes.push_back(static_cast<char>(byte.get<int>()));
    }
    return bytes;
}

Result<ClipboardContent> png_content(std::string png) {
    if (!is_png(png)) {
        return fail("the image is not a PNG");
    }
    ClipboardContent content;
    content.png = std::move(png);
    return content;
}

constexpr std::array<std::pair<std::string_view, Writer>, 9> writers{{
    {"write_text",
     [](const Invoke& call) -> Result<ClipboardContent> {
         OLIX_TRY_AS(std::string text, text_arg(call, "text"));
         ClipboardContent content;
         content.text = std::move(text);
         return content;
     }},
    {"write_html",
     [](const Invoke& call) -> Result<ClipboardContent> {
         OLIX_TRY_AS(std::string html, text_arg(call, "html"));
         ClipboardContent content;
         content.html = std::move(html);
         return content;
     }},
    {"write_html_and_text",
     [](const Invoke& call) -> Result<ClipboardContent> {
         OLIX_TRY_AS(std::string html, text_arg(call, "html"));
         OLIX_TRY_AS(std::string text, text_arg(call, "text"));
         ClipboardContent content;
         content.html = std::move(html);
         content.text = std::move(text);
         return content;
     }},
    {"write_rtf",
     [](const Invoke& call) -> Result<ClipboardContent> {
         // Programs that take no rich text paste the plain one, when given.
         OLIX_TRY_AS(std::string rtf, text_arg(call, "rtf"));
         OLIX_TRY_AS(std::optional<std::string> text, Args(call).optional<std::string>("text"));
         ClipboardContent content;
         content.rtf = std::move(rtf);
         content.text = std::move(text);
         return content;
     }},
    {"write_files",
     [](const Invoke& call) -> Result<ClipboardContent> {
         OLIX_TRY_AS(std::vector<std::string> files, absolute_paths(call));
         ClipboardContent content;
         content.files = std::move(files);
         return content;
     }},
    {"write_files_uris",
     [](const Invoke& call) -> Result<ClipboardContent> {
         OLIX_TRY_AS(std::vector<std::string> files, paths_of_uris(call));
         ClipboardContent content;
         content.files = std::move(files);
         return content;
     }},
    {"write_image_base64",
     [](const Invoke& call) -> Result<ClipboardContent> {
         OLIX_TRY_AS(const std::string base64, text_arg(call, "base64"));
         OLIX_TRY_AS(std::string png, png_from_base64(base64));
         return png_content(std::move(png));
     }},
    {"write_image_binary",
     [](const Invoke& call) -> Result<ClipboardContent> {
         OLIX_TRY_AS(std::string png, byte_list(call, "bytes"));
         return png_content(std::move(png));
     }},
    {"clear", [](const Invoke&) -> Result<ClipboardContent> { return ClipboardContent{}; }},
}};

void answer_write(ClipboardHost& host, const Invoke& call, Writer writer) {
    auto content = writer(call);
    if (!content) {
        return call.responder.reject(content.error().message());
    }
    auto after_read = Args(call).optional<bool>("afterRead");
    if (!after_read) {
        return call.responder.reject(after_read.error().message());
    }
    auto answered = [responder = call.responder](Result<> done) { responder.answer(done); };
    if (after_read->value_or(false)) {
        host.write_after_read(std::move(*content), std::move(answered));
    } else {
        host.write(std::move(*content), std::move(answered));
    }
}

// ---- the change monitor -------------------------------------------------

void answer_monitor(App& app, ClipboardHost& host, std::string_view command, const Invoke& call,
                    const std::shared_ptr<std::string>& listener) {
    if (command == "is_monitor_running") {
        return call.responder.resolve(host.monitor_running());
    }
    if (command == "stop_monitor") {
        host.stop_monitor();
        return call.responder.resolve(nullptr);
    }
    // A monitor that runs already keeps running and reports to this page now.
    *listener = call.page;
    auto started = host.start_monitor([&app, listener](std::uint64_t snapshot) {
        app.emit_to(*listener, clipboard_event, json{{"snapshot", snapshot}});
    });
    if (!started) {
        return call.responder.reject(started.error().message());
    }
    if (const auto up = app.state().get<PageUp>()) {
        up->mark();
    }
    log::info(log::target_app, "Clipboard monitor started");
    call.responder.resolve(nullptr);
}

bool is_monitor_command(std::string_view command) {
    return command == "start_monitor" || command == "stop_monitor" ||
           command == "is_monitor_running";
}

template <class Function, std::size_t size>
std::optional<Function> lookup(const std::array<std::pair<std::string_view, Function>, size>& table,
                               std::string_view command) {
    for (const auto& [name, function] : table) {
        if (name == command) {
            return function;
        }
    }
    return std::nullopt;
}

}  // namespace

bool ClipboardPlugin::handle(App& app, std::string_view command, Invoke& call) {
    const std::optional<Reader> reader = lookup(readers, command);
    const std::optional<Writer> writer = lookup(writers, command);
    if (!reader && !writer && !is_monitor_command(command)) {
        return false;
    }
    ClipboardHost* host = app.backend().clipboard();
    if (host == nullptr) {
        call.responder.reject("the clipboard is not available here");
        return true;
    }
    if (auto object = Args(call).object(); !object) {
        call.responder.reject(object.error().message());
        return true;
    }
    if (command == "read_image_base64") {
        answer_image_read(*host, call);
    } else if (reader) {
        answer_read(*host, call, *reader);
    } else if (writer) {
        answer_write(*host, call, *writer);
    } else {
        answer_monitor(app, *host, command, call, monitor_page_);
    }
    return true;
}

}  // namespace olix::shell
