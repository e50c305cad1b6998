#pragma once
// What we serve while we own the clipboard (or PRIMARY): one content, under
// each target its formats are known by.

#include <gtk/gtk.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "shell/gtk/gtk_clipboard.hpp"

namespace olix::shell::gtk {

struct TargetListUnref {
    void operator()(GtkTargetList* list) const { gtk_target_list_unref(list); }
};
using TargetList = std::unique_ptr<GtkTargetList, TargetListUnref>;

struct GtkClipboardHost::Offer {
    GtkClipboardHost* host;
    std::uint64_t serial = 0;  // one per write; a copy on PRIMARY keeps it
    bool primary = false;
    std::optional<std::string> text;  // the text, else the paths of the files, one a line
    std::optional<std::string> html;
    std::optional<std::string> rtf;
    std::optional<std::string> png;
    std::optional<std::string> uri_list;
    std::optional<std::string> copied_files;
    bool read_by_others = false;

    // Refuses files that are not absolute paths.
    static Result<std::unique_ptr<Offer>> make(ClipboardContent content, GtkClipboardHost* host);

    TargetList targets() const;
};

}  // namespace olix::shell::gtk
