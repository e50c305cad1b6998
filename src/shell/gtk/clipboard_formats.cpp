// The clipboard's formats: which targets a read asks for, and what their
// answers hold once decoded.

#include "shell/gtk/clipboard_formats.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "common/text.hpp"
#include "shell/gobject.hpp"
#include "shell/pixbuf.hpp"

namespace olix::shell::gtk {

namespace {

// A password manager offers this target with the content "secret".
constexpr std::string_view hint_target = "x-kde-passwordManagerHint";
// Where a format is offered under several names, the first one offered is read.
constexpr std::array<std::string_view, 3> text_targets{"UTF8_STRING", "text/plain;charset=utf-8",
                                                       "STRING"};
constexpr std::array<std::string_view, 2> rtf_targets{"text/rtf", "application/rtf"};
constexpr std::string_view html_target = "text/html";
constexpr std::string_view png_target = "image/png";
constexpr std::string_view uri_list_target = "text/uri-list";
constexpr std::string_view copied_files_target = "x-special/gnome-copied-files";

}  // namespace

std::string bytes_of(GtkSelectionData* data) {
    const guchar* raw = gtk_selection_data_get_data(data);
    const gint length = gtk_selection_data_get_length(data);
    if (raw == nullptr || length <= 0) {
        return {};
    }
    return {reinterpret_cast<const char*>(raw), static_cast<std::size_t>(length)};
}

std::string valid_utf8(std::string bytes) {
    if (is_valid_utf8(bytes)) {
        return bytes;
    }
    const GText fixed(g_utf8_make_valid(bytes.data(), static_cast<gssize>(bytes.size())));
    return fixed.get();
}

std::optional<std::string> text_of(GtkSelectionData* data) {
    const GText name(gdk_atom_name(gtk_selection_data_get_data_type(data)));
    const std::string_view type = name ? name.get() : "";
    const bool utf8 = type == "UTF8_STRING" || type == "text/plain;charset=utf-8";
    std::string bytes = bytes_of(data);
    if (utf8 && !is_valid_utf8(std::string_view(bytes.c_str()))) {
        bytes.resize(std::strlen(bytes.c_str()));  // GTK too reads up to the first NUL
        if (type != "UTF8_STRING") {
            // As GTK reads text/plain: line ends become line feeds.
            for (std::size_t at = 0; (at = bytes.find('\r', at)) != std::string::npos;) {
                const bool pair = at + 1 < bytes.size() && bytes[at + 1] == '\n';
                bytes.replace(at, pair ? 2 : 1, "\n");
                ++at;
            }
        }
        return valid_utf8(std::move(bytes));
    }
    if (const GText text(reinterpret_cast<char*>(gtk_selection_data_get_text(data))); text) {
        return valid_utf8(text.get());
    }
    return std::nullopt;
}

void strip_trailing_nuls(std::string& text) {
    while (!text.empty() && text.back() == '\0') {
        text.pop_back();
    }
}

bool is_secret(std::string hint) {
    strip_trailing_nuls(hint);
    return hint == "secret";
}

std::string decode_html(std::string bytes) {
    const bool utf16 = bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF");
    if (utf16) {
        bytes.resize(bytes.size() & ~std::size_t{1});
        gsize written = 0;
        const GText utf8(g_convert(bytes.data(), static_cast<gssize>(bytes.size()), "UTF-8",
                                   "UTF-16", nullptr, &written, nullptr));
        if (utf8) {
            bytes.assign(utf8.get(), written);
        }
    }
    strip_trailing_nuls(bytes);
    return valid_utf8(std::move(bytes));
}

std::optional<std::vector<std::string>> local_files(std::string list, bool copied_files) {
    if (copied_files) {
        // "copy" or "cut" comes first, on a line of its own.
        const auto end = list.find('\n');
        list.erase(0, end == std::string::npos ? list.size() : end + 1);
    }
    const GStrv uris = g_uri_list_extract_uris(list.c_str());
    std::vector<std::string> paths;
    const std::string own_host = g_get_host_name();
    for (GStrv uri = uris; uri != nullptr && *uri != nullptr; ++uri) {
        gchar* raw_host = nullptr;
        const GText path(g_filename_from_uri(*uri, &raw_host, nullptr));
        const GText host(raw_host);
        const bool local =
            !host || std::string_view(host.get()) == "localhost" || own_host == host.get();
        if (path && local && is_valid_utf8(path.get())) {
            paths.emplace_back(path.get());
        }
    }
    g_strfreev(uris);
    if (paths.empty()) {
        return std::nullopt;
    }
    return paths;
}

Result<std::string> as_png(std::string_view picture) {
    const auto decoded = decode_picture(picture);
    if (!decoded) {
        return std::unexpected(decoded.error());
    }
    if (decoded->too_large()) {
        return fail("it is too large: " + std::to_string(decoded->size.width) + "×" +
                    std::to_string(decoded->size.height) + " pixels");
    }
    gchar* buffer = nullptr;
    gsize size = 0;
    GError* raw_error = nullptr;
    if (!gdk_pixbuf_save_to_buffer(decoded->pixbuf.get(), &buffer, &size, "png", &raw_error,
                                   nullptr)) {
        const GErrorPtr error(raw_error);
        return fail(std::string("it could not be encoded as PNG: ") +
                    (error ? error->message : "out of memory"));
    }
    const GText owned(buffer);
    return std::string(buffer, size);
}

std::vector<std::string> loadable_image_types() {
    std::vector<std::string> types;
    GSList* formats = gdk_pixbuf_get_formats();
    for (GSList* format = formats; format != nullptr; format = format->next) {
        const GStrv mime_types =
            gdk_pixbuf_format_get_mime_types(static_cast<GdkPixbufFormat*>(format->data));
        for (GStrv type = mime_types; type != nullptr && *type != nullptr; ++type) {
            types.emplace_back(*type);
        }
        g_strfreev(mime_types);
    }
    g_slist_free(formats);
    return types;
}

std::vector<Step> plan(GtkSelectionData* data, const std::vector<std::string>& image_types) {
    GdkAtom* atoms = nullptr;
    gint count = 0;
    if (!gtk_selection_data_get_targets(data, &atoms, &count)) {
        return {};
    }
    const std::unique_ptr<GdkAtom, GFree> owned(atoms);
    std::vector<std::pair<std::string, GdkAtom>> offered;
    for (gint i = 0; i < count; ++i) {
        if (const GText name(gdk_atom_name(atoms[i])); name) {
            offered.emplace_back(name.get(), atoms[i]);
        }
    }
    const auto find = [&](std::string_view name) {
        return std::ranges::find(offered, name, &std::pair<std::string, GdkAtom>::first);
    };
    std::vector<Step> steps;
    const auto read_first = [&](Format format, std::span<const std::string_view> names) {
        for (const std::string_view name : names) {
            if (const auto found = find(name); found != offered.end()) {
                steps.push_back({format, found->second});
                return true;
            }
        }
        return false;
    };
    read_first(Format::hint, std::array{hint_target});
    read_first(Format::text, text_targets);
    read_first(Format::rtf, rtf_targets);
    read_first(Format::html, std::array{html_target});
    if (!read_first(Format::png, std::array{png_target})) {
        const auto image = std::ranges::find_if(offered, [&](const auto& target) {
            return target.first.starts_with("image/") &&
                   std::ranges::find(image_types, target.first) != image_types.end();
        });
        if (image != offered.end()) {
            steps.push_back({Format::image, image->second});
        }
    }
    if (!read_first(Format::uri_list, std::array{uri_list_target})) {
        read_first(Format::copied_files, std::array{copied_files_target});
    }
    return steps;
}

}  // namespace olix::shell::gtk
