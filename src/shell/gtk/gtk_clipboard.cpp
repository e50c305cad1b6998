// The clipboard host's life: GTK's two selections it works on, and what it
// gives back when it goes.

#include "shell/gtk/gtk_clipboard.hpp"

#include <gdk/gdkx.h>

#include "shell/gtk/clipboard_formats.hpp"
#include "shell/gtk/clipboard_offers.hpp"
#include "shell/gtk/clipboard_reads.hpp"

namespace olix::shell::gtk {

GtkClipboardHost::GtkClipboardHost(GdkDisplay* display)
    : clipboard_(gtk_clipboard_get_for_display(display, GDK_SELECTION_CLIPBOARD)),
      image_types_(loadable_image_types()),
      primary_(gtk_clipboard_get_for_display(display, GDK_SELECTION_PRIMARY)) {
    if (GDK_IS_X11_DISPLAY(display)) {
        clipboard_atom_ = gdk_x11_get_xatom_by_name_for_display(display, "CLIPBOARD");
        // Where GTK has the owner put its answers, piece by piece for long ones.
        transfer_atom_ = gdk_x11_get_xatom_by_name_for_display(display, "GDK_SELECTION");
    }
    // GTK makes its own windows for requests: only a filter of all events sees theirs.
    gdk_window_add_filter(nullptr, &on_x_event, this);
}

GtkClipboardHost::~GtkClipboardHost() {
    gdk_window_remove_filter(nullptr, &on_x_event, this);
    if (stall_check_ != 0) {
        g_source_remove(stall_check_);
    }
    stop_monitor();
    deferred_.reset();  // unanswered, like the reads still queued
    // GTK must not serve our content once it is gone.
    if (offer_) {
        gtk_clipboard_clear(clipboard_);
    }
    if (primary_offer_) {
        gtk_clipboard_clear(primary_);
    }
    if (deferred_source_ != 0) {
        g_source_remove(deferred_source_);
    }
}

}  // namespace olix::shell::gtk
