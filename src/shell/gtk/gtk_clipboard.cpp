#include "shell/gtk/gtk_clipboard.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gdk/gdkx.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <span>
#include <string_view>
#include <utility>

#include "common/log.hpp"
#include "common/text.hpp"
#include "shell/gobject.hpp"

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

// What each target we serve is filled with.
enum Served : guint {
    served_text,
    served_html,
    served_rtf,
    served_uris,
    served_copied,
    served_png
};

// One answer still to come from the owner.
enum class Format { targets, hint, text, rtf, html, png, image, uri_list, copied_files };

struct Step {
    Format format;
    GdkAtom target;
};

// A request handed to GTK, which calls back exactly once for it.
struct Pending {
    std::weak_ptr<char> alive;
    GtkClipboardHost* host;
};

struct TargetListUnref {
    void operator()(GtkTargetList* list) const { gtk_target_list_unref(list); }
};
using TargetList = std::unique_ptr<GtkTargetList, TargetListUnref>;

std::string bytes_of(GtkSelectionData* data) {
    const guchar* raw = gtk_selection_data_get_data(data);
    const gint length = gtk_selection_data_get_length(data);
    if (raw == nullptr || length <= 0) {
        return {};
    }
    return {reinterpret_cast<const char*>(raw), static_cast<std::size_t>(length)};
}

// Text the page can carry: invalid sequences become U+FFFD rather than losing the rest.
std::string valid_utf8(std::string bytes) {
    if (is_valid_utf8(bytes)) {
        return bytes;
    }
    const GText fixed(g_utf8_make_valid(bytes.data(), static_cast<gssize>(bytes.size())));
    return fixed.get();
}

// The text of a text target. GTK gives up on UTF-8 targets that hold an
// invalid sequence, so those are repaired here instead: one bad byte must not
// lose the whole copy.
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

// Browsers may serve their HTML as UTF-16 with a byte-order mark, and C
// strings with their terminating NUL.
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

// The local files of a URI list; other URIs (web links, other hosts) are no
// files here. Paths that are not UTF-8 are left out too: the page could
// neither show nor hand them back.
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

// Another image format, decoded by gdk-pixbuf and encoded again as PNG.
std::optional<std::string> as_png(GtkSelectionData* data) {
    const auto pixbuf = adopt(gtk_selection_data_get_pixbuf(data));
    if (!pixbuf) {
        return std::nullopt;
    }
    gchar* buffer = nullptr;
    gsize size = 0;
    if (!gdk_pixbuf_save_to_buffer(pixbuf.get(), &buffer, &size, "png", nullptr, nullptr)) {
        return std::nullopt;
    }
    const GText owned(buffer);
    return std::string(buffer, size);
}

// The MIME types gdk-pixbuf has a loader for.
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

// The reads that the offered targets call for, the hint first.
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

}  // namespace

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
};

namespace {

bool holds_nothing(const ClipboardContent& content) {
    return !content.text && !content.rtf && !content.html && !content.png && !content.files;
}

}  // namespace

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

    TargetList targets() const {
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
};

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

Result<> GtkClipboardHost::start_monitor(std::function<void(std::uint64_t)> changed) {
    if (monitor_running()) {
        return {};
    }
    if (!gdk_display_supports_selection_notification(gtk_clipboard_get_display(clipboard_))) {
        return fail("the display does not report clipboard changes");
    }
    changed_ = std::move(changed);
    ++monitor_run_;
    owner_change_ =
        g_signal_connect(clipboard_, "owner-change", G_CALLBACK(&on_owner_change), this);
    enqueue({Job::Kind::start, monitor_run_, {}});
    return {};
}

void GtkClipboardHost::stop_monitor() {
    if (!monitor_running()) {
        return;
    }
    g_signal_handler_disconnect(clipboard_, owner_change_);
    owner_change_ = 0;
    changed_ = nullptr;
    clears_to_report_ = 0;
    ++monitor_run_;  // what that run queued is dropped
}

void GtkClipboardHost::snapshot(std::optional<std::uint64_t> id, SnapshotDone done) {
    if (id) {
        done(kept_.find(*id));
        return;
    }
    // Behind the changes already queued, so that it never answers older content.
    enqueue({Job::Kind::answer, 0, std::move(done)});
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

void GtkClipboardHost::on_owner_change(GtkClipboard*, GdkEvent*, gpointer self) {
    auto& host = *static_cast<GtkClipboardHost*>(self);
    if (host.reading_) {
        host.reading_->owner_changed = true;
    }
    host.enqueue({Job::Kind::change, host.monitor_run_, {}});
}

void GtkClipboardHost::enqueue(Job job) {
    jobs_.push_back(std::move(job));
    pump();
}

void GtkClipboardHost::pump() {
    while (!reading_ && !jobs_.empty()) {
        Job job = std::move(jobs_.front());
        jobs_.pop_front();
        if (job.kind != Job::Kind::answer &&
            (!monitor_running() || job.monitor_run != monitor_run_)) {
            continue;  // queued by a run of the monitor that has ended
        }
        if (job.kind == Job::Kind::answer && monitor_running() && newest_) {
            job.done(newest_);
            continue;
        }
        // On X11 a content lives only as long as its owner holds the
        // clipboard: a change that the server reported replaced while it
        // waited here is gone, and reading now would take the next one's
        // content twice.
        if (job.kind == Job::Kind::change && replaced_while_queued(job)) {
            ++missed_;
            continue;
        }
        reading_ = std::make_unique<Reading>(std::move(job));
        reading_->begin(owner_window());
        // With our own content GTK answers before this returns.
        request(reading_->steps.front().target);
    }
    report_missed();
}

bool GtkClipboardHost::replaced_while_queued(const Job& job) const {
    return std::ranges::any_of(jobs_, [&](const Job& later) {
        return later.kind == Job::Kind::change && later.monitor_run == job.monitor_run;
    });
}

void GtkClipboardHost::report_missed() {
    if (missed_ == 0) {
        return;
    }
    log::warn(log::target_lib,
              "Missed " + std::to_string(missed_) +
                  (missed_ == 1 ? " clipboard change: it was" : " clipboard changes: each was") +
                  " replaced before it could be read");
    missed_ = 0;
}

void GtkClipboardHost::request(GdkAtom target) {
    // Freed by on_received, which GTK calls for every request, answered or not.
    auto* pending = new Pending{alive_, this};
    const bool outer = own_request_;
    own_request_ = true;
    gtk_clipboard_request_contents(clipboard_, target, &on_received, pending);
    own_request_ = outer;
}

void GtkClipboardHost::on_received(GtkClipboard*, GtkSelectionData* data, gpointer pending) {
    const std::unique_ptr<Pending> owned(static_cast<Pending*>(pending));
    if (!owned->alive.expired()) {
        owned->host->received(data);
    }
}

void GtkClipboardHost::received(GtkSelectionData* data) {
    if (!reading_) {
        return;
    }
    Reading& reading = *reading_;
    const Step step = reading.steps[reading.next++];
    // The server hands a request to whoever owns the clipboard at that moment,
    // which may already be the next owner, before we hear of the change: an
    // answer from it is not this content's (a secret one included). With no
    // owner left, what came was the old owner's, and later requests fail.
    if (const unsigned long owner = owner_window(); owner != reading.owner && owner != 0) {
        // A change the monitor sees gets a job of its own; a plain read has
        // only this one, so it starts over with the new owner.
        constexpr int most_restarts = 3;
        if (reading.job.kind != Job::Kind::answer || reading.restarts == most_restarts) {
            reading.cut_short = true;
            finish(false);
            return;
        }
        ++reading.restarts;
        reading.begin(owner);
        request(reading.steps.front().target);
        return;
    }
    // A refusal, or an owner that went away, answers with a negative length.
    const bool answered = data != nullptr && gtk_selection_data_get_length(data) >= 0;
    if (!answered && reading.owner != 0 && owner_window() == 0) {
        reading.cut_short = true;
    }
    if (answered) {
        ClipboardContent& content = reading.content;
        switch (step.format) {
            case Format::targets: {
                std::vector<Step> reads = plan(data, image_types_);
                reading.steps.insert(reading.steps.end(), reads.begin(), reads.end());
                break;
            }
            case Format::hint:
                if (is_secret(bytes_of(data))) {
                    finish(true);
                    return;
                }
                break;
            case Format::text:
                content.text = text_of(data);
                break;
            case Format::rtf: {
                std::string rtf = bytes_of(data);
                strip_trailing_nuls(rtf);
                content.rtf = valid_utf8(std::move(rtf));
                break;
            }
            case Format::html:
                content.html = decode_html(bytes_of(data));
                break;
            case Format::png:
                if (std::string png = bytes_of(data); !png.empty()) {
                    content.png = std::move(png);
                }
                break;
            case Format::image:
                content.png = as_png(data);
                break;
            case Format::uri_list:
            case Format::copied_files:
                content.files = local_files(bytes_of(data), step.format == Format::copied_files);
                break;
        }
    }
    read_next();
}

void GtkClipboardHost::read_next() {
    Reading& reading = *reading_;
    if (reading.owner_changed || reading.next == reading.steps.size()) {
        reading.cut_short = reading.cut_short || reading.owner_changed;
        finish(false);
        return;
    }
    request(reading.steps[reading.next].target);
}

void GtkClipboardHost::finish(bool secret) {
    const std::unique_ptr<Reading> reading = std::move(reading_);
    // Secret content is never read: it leaves an empty newest snapshot behind.
    ClipboardContent content = secret ? ClipboardContent{} : std::move(reading->content);
    Job& job = reading->job;
    if (job.kind == Job::Kind::answer) {
        job.done(std::make_shared<const ClipboardSnapshot>(
            ClipboardSnapshot{.id = 0, .content = std::move(content)}));
    } else if (monitor_running() && job.monitor_run == monitor_run_) {
        // An owner that goes away takes its content along on X11, where other
        // systems keep it: that is no copy to report, and reporting it would
        // spend a kept snapshot on nothing. Our own clearing is a write and is reported.
        const bool owner_left =
            job.kind == Job::Kind::change && reading->owner == 0 && !take_clear_to_report();
        // Nothing of it could be read before its owner was replaced or went.
        if (job.kind == Job::Kind::change && !secret && reading->cut_short &&
            holds_nothing(content)) {
            ++missed_;
        }
        if (secret || owner_left) {
            // Later reads without a number see nothing.
            newest_ = std::make_shared<const ClipboardSnapshot>();
        } else {
            const SnapshotPtr kept = keep(std::move(content));
            if (job.kind == Job::Kind::change) {
                const auto changed = changed_;  // which may stop the monitor
                changed(kept->id);
            }
        }
    }
    pump();
}

unsigned long GtkClipboardHost::owner_window() const {
    // One round trip to the X server, which never waits for another program.
    GdkDisplay* display = gtk_clipboard_get_display(clipboard_);
    if (!GDK_IS_X11_DISPLAY(display)) {
        return 0;
    }
    return XGetSelectionOwner(GDK_DISPLAY_XDISPLAY(display),
                              gdk_x11_get_xatom_by_name_for_display(display, "CLIPBOARD"));
}

bool GtkClipboardHost::take_clear_to_report() {
    if (clears_to_report_ == 0) {
        return false;
    }
    --clears_to_report_;
    return true;
}

SnapshotPtr GtkClipboardHost::keep(ClipboardContent content) {
    auto snapshot = std::make_shared<const ClipboardSnapshot>(
        ClipboardSnapshot{.id = next_id_++, .content = std::move(content)});
    kept_.add(snapshot);
    newest_ = snapshot;
    return snapshot;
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
