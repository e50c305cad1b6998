// Another program's window with a text entry, for tests of pasting into it.
// It prints "focused" each time its window gains the focus, and then each
// text that lands in the entry, which it empties again.

#include <gtk/gtk.h>
#include <unistd.h>

#include <string>

namespace {

void say(const std::string& line) {
    const std::string text = line + "\n";
    (void)!::write(STDOUT_FILENO, text.data(), text.size());
}

gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer) {
    say("focused");
    return FALSE;
}

gboolean empty_entry(gpointer entry) {
    gtk_entry_set_text(GTK_ENTRY(entry), "");
    return G_SOURCE_REMOVE;
}

void on_changed(GtkEditable* editable, gpointer) {
    const std::string text = gtk_entry_get_text(GTK_ENTRY(editable));
    if (!text.empty()) {
        say(text);
        g_idle_add(&empty_entry, editable);
    }
}

}  // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "olix paste target");
    gtk_window_set_default_size(GTK_WINDOW(window), 300, 80);
    GtkWidget* entry = gtk_entry_new();
    gtk_container_add(GTK_CONTAINER(window), entry);
    g_signal_connect(window, "focus-in-event", G_CALLBACK(&on_focus_in), nullptr);
    g_signal_connect(entry, "changed", G_CALLBACK(&on_changed), nullptr);
    g_signal_connect(window, "destroy", G_CALLBACK(&gtk_main_quit), nullptr);
    gtk_widget_show_all(window);
    gtk_window_present(GTK_WINDOW(window));
    gtk_main();
    return 0;
}
