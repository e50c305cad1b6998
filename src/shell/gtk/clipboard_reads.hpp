#pragma once
// A reading of the clipboard under way: the job it does, the targets asked
// for one at a time, and the owner it began with.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "shell/gtk/clipboard_formats.hpp"
#include "shell/gtk/gtk_clipboard.hpp"

namespace olix::shell::gtk {

struct GtkClipboardHost::Reading {
    explicit Reading(Job of) : job(std::move(of)) {}

    // From the start, with the clipboard's owner of now.
    void begin(unsigned long current_owner, std::string current_owner_program) {
        steps = {{Format::targets, gdk_atom_intern_static_string("TARGETS")}};
        next = 0;
        content = {};
        owner = current_owner;
        owner_program = std::move(current_owner_program);
    }

    Job job;
    std::vector<Step> steps;
    std::size_t next = 0;  // the step whose answer comes next
    ClipboardContent content;
    unsigned long owner = 0;  // the X window that held the clipboard when the reading began
    // Named while it is there: an owner that quits takes its window's hints along.
    std::string owner_program;
    std::uint64_t awaited = 0;  // the request whose answer comes next
    // When the owner last sent something: an answer, or a piece of a long one.
    std::chrono::steady_clock::time_point progressed;
    int restarts = 0;
    // The monitor saw a change meanwhile (the same window may own the
    // clipboard again): what is still to read would be the next content's.
    // The snapshot keeps what came so far; the next job reads the new one.
    bool owner_changed = false;
    // The owner was replaced or went away before the reading ended.
    bool cut_short = false;
    // The owner stopped answering: what it still held is not there to read.
    bool given_up = false;
    // The picture being converted off the main loop for it, 0 when none.
    std::uint64_t conversion = 0;
};

}  // namespace olix::shell::gtk
