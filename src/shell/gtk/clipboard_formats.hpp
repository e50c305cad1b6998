#pragma once
// What the clipboard's owners offer, decoded: the reads a list of targets
// calls for, and the text, markup, files and images of their answers.

#include <gtk/gtk.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.hpp"

namespace olix::shell::gtk {

// One answer still to come from the owner.
enum class Format { targets, hint, text, rtf, html, png, image, uri_list, copied_files };

struct Step {
    Format format;
    GdkAtom target;
};

// The reads that the offered targets call for, the hint first.
std::vector<Step> plan(GtkSelectionData* data, const std::vector<std::string>& image_types);

std::string bytes_of(GtkSelectionData* data);

// Text the page can carry: invalid sequences become U+FFFD rather than losing the rest.
std::string valid_utf8(std::string bytes);

// The text of a text target. GTK gives up on UTF-8 targets that hold an
// invalid sequence, so those are repaired here instead: one bad byte must not
// lose the whole copy.
std::optional<std::string> text_of(GtkSelectionData* data);

void strip_trailing_nuls(std::string& text);

// Whether a password manager's hint says the content is secret.
bool is_secret(std::string hint);

// Browsers may serve their HTML as UTF-16 with a byte-order mark, and C
// strings with their terminating NUL.
std::string decode_html(std::string bytes);

// The local files of a URI list; other URIs (web links, other hosts) are no
// files here. Paths that are not UTF-8 are left out too: the page could
// neither show nor hand them back.
std::optional<std::vector<std::string>> local_files(std::string list, bool copied_files);

// Another image format, decoded by gdk-pixbuf and encoded again as PNG; any
// thread. A picture that claims more pixels than decode_picture takes is
// refused before it is decoded.
Result<std::string> as_png(std::string_view picture);

// The MIME types gdk-pixbuf has a loader for.
std::vector<std::string> loadable_image_types();

}  // namespace olix::shell::gtk
