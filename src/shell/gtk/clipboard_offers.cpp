// The clipboard's writes: our content offered under its targets, served to
// whoever pastes it, shared with PRIMARY, and a write that waits until
// another program has read ours.

#include "shell/gtk/clipboard_offers.hpp"

#include <utility>

#include "shell/gobject.hpp"

namespace olix::shell::gtk {

namespace {

// What each target we serve is filled with.
enum Served : guint {
    served_text,
    served_html,
    served_rtf,
    served_uris,
    served_copied,
    served_png
};

}  // namespace

TargetList GtkClipboardHost::Offer::targets() const {
    TargetList list(gtk_target_list_new(nullptr, 0));
    const auto add = [&](const char* name, Served served) {
        gtk_target_list_add(list.get(), gdk_atom_intern_static_string(name), 0, served);
    };
    if (text) {
        for (const char* name :
             {"UTF8_STRING", "STRING", "TEXT", "text/plain;charset=utf-8", "text/plain"}) {
            add(name, served_text);
        }
    }
    if (html) {
        add("text/html", served_html);
    }
    if (rtf) {
        add("text/rtf", served_rtf);
        add("application/rtf", served_rtf);
    }
    if (uri_list) {
        add("text/uri-list", served_uris);
        add("x-special/gnome-copied-files", served_copied);
    }
    if (png) {
        add("image/png", served_png);
    }
    return list;
}

Result<std::unique_ptr<GtkClipboardHost::Offer>> GtkClipboardHost::Offer::make(
    ClipboardContent content, GtkClipboardHost* host) {
    auto offer = std::make_unique<Offer>();
    offer->host = host;
    offer->text = std::move(content.text);
    offer->html = std::move(content.html);
    offer->rtf = std::move(content.rtf);
    offer->png = std::move(content.png);
    if (content.files) {
        std::string uris;
        std::string copied = "copy";
        std::string paths;
        for (const std::string& path : *content.files) {
            GError* raw_error = nullptr;
            const GText uri(path.find('\0') == std::string::npos
                                ? g_filename_to_uri(path.c_str(), nullptr, &raw_error)
                                : nullptr);
            const GErrorPtr error(raw_error);
            if (!uri) {
                return fail("cannot put the file " + path + " on the clipboard: " +
                            (error ? error->message : "the path holds a NUL"));
            }
            uris += std::string(uri.get()) + "\r\n";
            copied += "\n" + std::string(uri.get());
            paths += (paths.empty() ? "" : "\n") + path;
        }
        offer->uri_list = std::move(uris);
        offer->copied_files = std::move(copied);
        if (!offer->text) {
            offer->text = std::move(paths);
        }
    }
    return offer;
}

void GtkClipboardHost::write(ClipboardContent content, WriteDone done) {
    write_deferred();  // writes land in the order they were asked for
    if (!content.text && !content.html && !content.rtf && !content.png && !content.files) {
        clear_clipboard();
        done({});
        return;
    }
    auto offer = Offer::make(std::move(content), this);
    if (!offer) {
        done(std::unexpected(std::move(offer.error())));
        return;
    }
    const TargetList list = (*offer)->targets();
    gint count = 0;
    GtkTargetEntry* targets = gtk_target_table_new_from_list(list.get(), &count);
    // Replacing content of our own clears the old offer (on_clear) before this returns.
    const bool taken = gtk_clipboard_set_with_data(clipboard_, targets, static_cast<guint>(count),
                                                   &on_get, &on_clear, offer->get()) != FALSE;
    gtk_target_table_free(targets, count);
    if (!taken) {
        done(fail("cannot take the clipboard"));
        return;
    }
    offer_ = std::move(*offer);
    offer_->serial = next_offer_++;
    // A clipboard manager may keep the content once we are gone.
    gtk_clipboard_set_can_store(clipboard_, nullptr, 0);
    done({});
}

bool GtkClipboardHost::share_with_primary() {
    if (!offer_) {
        return false;
    }
    auto copy = std::make_unique<Offer>(*offer_);
    copy->primary = true;
    copy->read_by_others = false;
    const TargetList list = copy->targets();
    gint count = 0;
    GtkTargetEntry* targets = gtk_target_table_new_from_list(list.get(), &count);
    // An earlier copy of ours goes (on_clear_primary) before this returns.
    const bool taken = gtk_clipboard_set_with_data(primary_, targets, static_cast<guint>(count),
                                                   &on_get, &on_clear_primary, copy.get()) != FALSE;
    gtk_target_table_free(targets, count);
    if (!taken) {
        return false;
    }
    primary_offer_ = std::move(copy);
    return true;
}

void GtkClipboardHost::write_after_read(ClipboardContent content, WriteDone done) {
    write_deferred();
    if (!offer_ || offer_->read_by_others) {
        write(std::move(content), std::move(done));
        return;
    }
    deferred_ = Deferred{std::move(content), std::move(done)};
    deferred_source_ = g_timeout_add(read_wait_ms, &on_deferred_due, this);
}

void GtkClipboardHost::write_deferred() {
    if (deferred_source_ != 0) {
        g_source_remove(deferred_source_);
        deferred_source_ = 0;
    }
    if (!deferred_) {
        return;
    }
    Deferred waiting = std::move(*deferred_);
    deferred_.reset();
    write(std::move(waiting.content), std::move(waiting.done));
}

void GtkClipboardHost::write_deferred_soon() {
    // Not from inside GTK's own handling of the clipboard, which still uses the offer.
    if (deferred_) {
        if (deferred_source_ != 0) {
            g_source_remove(deferred_source_);
        }
        deferred_source_ = g_idle_add(&on_deferred_due, this);
    }
}

gboolean GtkClipboardHost::on_deferred_due(gpointer self) {
    auto& host = *static_cast<GtkClipboardHost*>(self);
    host.deferred_source_ = 0;  // this source ends here
    host.write_deferred();
    return G_SOURCE_REMOVE;
}

void GtkClipboardHost::clear_clipboard() {
    if (monitor_running()) {
        ++clears_to_report_;
    }
    // Gives up our own content too (through on_clear), and takes the
    // selection from whoever else holds it.
    gtk_selection_owner_set_for_display(gtk_clipboard_get_display(clipboard_), nullptr,
                                        GDK_SELECTION_CLIPBOARD, GDK_CURRENT_TIME);
}

void GtkClipboardHost::on_get(GtkClipboard*, GtkSelectionData* data, guint info, gpointer offer) {
    auto& served = *static_cast<Offer*>(offer);
    if (!served.host->own_request_) {
        served.read_by_others = true;
        // A paste from PRIMARY takes what we wrote to the clipboard just as well;
        // an older copy there says nothing of the newer content.
        Offer* written = served.host->offer_.get();
        if (served.primary && written != nullptr && written->serial == served.serial) {
            written->read_by_others = true;
        }
        if (!served.primary || (written != nullptr && written->read_by_others)) {
            served.host->write_deferred_soon();
        }
    }
    const auto set_bytes = [data](const std::optional<std::string>& bytes) {
        if (bytes) {
            gtk_selection_data_set(data, gtk_selection_data_get_target(data), 8,
                                   reinterpret_cast<const guchar*>(bytes->data()),
                                   static_cast<gint>(bytes->size()));
        }
    };
    switch (info) {
        case served_text:
            if (served.text) {
                gtk_selection_data_set_text(data, served.text->data(),
                                            static_cast<gint>(served.text->size()));
            }
            break;
        case served_html:
            set_bytes(served.html);
            break;
        case served_rtf:
            set_bytes(served.rtf);
            break;
        case served_uris:
            set_bytes(served.uri_list);
            break;
        case served_copied:
            set_bytes(served.copied_files);
            break;
        case served_png:
            set_bytes(served.png);
            break;
        default:
            break;
    }
}

void GtkClipboardHost::on_clear_primary(GtkClipboard*, gpointer offer) {
    GtkClipboardHost& host = *static_cast<Offer*>(offer)->host;
    if (host.primary_offer_.get() == offer) {
        host.primary_offer_.reset();
    }
}

void GtkClipboardHost::on_clear(GtkClipboard*, gpointer offer) {
    GtkClipboardHost& host = *static_cast<Offer*>(offer)->host;
    if (host.offer_.get() == offer) {
        host.offer_.reset();
        // What replaced ours is not ours to wait for.
        host.write_deferred_soon();
    }
}

}  // namespace olix::shell::gtk
