#pragma once
// A reading of the clipboard under way: the job it does, the targets asked
// for one at a time, and the owner it began with.

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "shell/gtk/clipboard_formats.hpp"
#include "shell/gtk/gtk_clipboard.hpp"

namespace olix::shell::gtk {

struct GtkClipboardHost::Reading {
    explicit Reading(Job of) : job(std::move(of)) {}

    // From the start, with the clipboard's owner of now.
    void begin(unsigned long current_owner) {
        steps = {{Format::targets, gdk_atom_intern_static_string("TARGETS")}};
        next = 0;
        content = {};
        owner = current_owner;
    }

    Job job;
    std::vector<Step> steps;
    std::size_t next = 0;  // the step whose answer comes next
    ClipboardContent content;
    unsigned long owner = 0;  // the X window that held the clipboard when the reading began
    int restarts = 0;
    // The monitor saw a change meanwhile (the same window may own the
    // clipboard again): what is still to read would be the next content's.
    // The snapshot keeps what came so far; the next job reads the new one.
    bool owner_changed = false;
    // The owner was replaced or went away before the reading ended.
    bool cut_short = false;
    // The picture being converted off the main loop for it, 0 when none.
    std::uint64_t conversion = 0;
};

}  // namespace olix::shell::gtk
