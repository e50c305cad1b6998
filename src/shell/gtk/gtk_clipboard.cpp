// The clipboard host's life: GTK's two selections it works on, and what it
// gives back when it goes.

#include "shell/gtk/gtk_clipboard.hpp"

#include "shell/gtk/clipboard_formats.hpp"
#include "shell/gtk/clipboard_offers.hpp"
#include "shell/gtk/clipboard_reads.hpp"

namespace olix::shell::gtk {

GtkClipboardHost::GtkClipboardHost(GdkDisplay* display)
    : clipboard_(gtk_clipboard_get_for_display(display, GDK_SELECTION_CLIPBOARD)),
      image_types_(loadable_image_types()),
      primary_(gtk_clipboard_get_for_display(display, GDK_SELECTION_PRIMARY)) {}

GtkClipboardHost::~GtkClipboardHost() {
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
