// The clipboard's read queue: the monitor's changes and the page's reads as
// jobs, run one at a time, each asking the owner it began with for one target
// after another, and the snapshots they leave.

#include "shell/gtk/clipboard_reads.hpp"

#include <gdk/gdkx.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>

#include "common/log.hpp"
#include "shell/gobject.hpp"
#include "shell/gtk/window_program.hpp"
#include "shell/main_loop.hpp"

namespace olix::shell::gtk {

namespace {

// A request handed to GTK, which calls back exactly once for it, even long
// after the reading it was for has given up on it.
struct Pending {
    std::weak_ptr<char> alive;
    GtkClipboardHost* host;
    std::uint64_t request;
};

// How long an owner may send nothing before its reading is given up on. Long
// answers arrive in pieces, each of which counts, so a large picture still
// coming in is never cut.
constexpr auto stall_limit = std::chrono::milliseconds(1000);
constexpr guint stall_check_ms = 250;

bool holds_nothing(const ClipboardContent& content) {
    return !content.text && !content.rtf && !content.html && !content.png && !content.files;
}

}  // namespace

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

void GtkClipboardHost::on_owner_change(GtkClipboard*, GdkEvent*, gpointer self) {
    auto& host = *static_cast<GtkClipboardHost*>(self);
    // Queued first, so that a change still waiting behind the reading sees it replaced.
    host.jobs_.push_back({Job::Kind::change, host.monitor_run_, {}});
    const unsigned long owner = host.owner_window();
    if (owner != host.given_up_on_) {
        host.given_up_on_ = 0;  // the server hands out a gone client's window numbers again
    }
    if (host.reading_) {
        host.reading_->owner_changed = true;
        if (owner != host.reading_->owner) {
            host.supersede(owner);
        }
    }
    host.pump();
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
        if (stall_check_ == 0) {
            // Below the X events, so that answers that wait in the queue count first.
            stall_check_ =
                g_timeout_add_full(G_PRIORITY_LOW, stall_check_ms, &on_stall_check, this, nullptr);
            stall_checked_ = std::chrono::steady_clock::now();
        }
        // With our own content GTK answers before this returns.
        begin_reading();
    }
    report_missed();
}

void GtkClipboardHost::begin_reading() {
    const unsigned long owner = owner_window();
    reading_->begin(owner, owner == 0
                               ? std::string()
                               : window_program(gtk_clipboard_get_display(clipboard_), owner));
    request(reading_->steps.front().target);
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
    log::warn(log::target_app,
              "Missed " + std::to_string(missed_) +
                  (missed_ == 1 ? " clipboard change: it was" : " clipboard changes: each was") +
                  " replaced before it could be read");
    missed_ = 0;
}

void GtkClipboardHost::request(GdkAtom target) {
    reading_->awaited = next_request_++;
    reading_->progressed = std::chrono::steady_clock::now();
    // Freed by on_received, which GTK calls for every request, answered or not.
    auto* pending = new Pending{alive_, this, reading_->awaited};
    const bool outer = own_request_;
    own_request_ = true;
    gtk_clipboard_request_contents(clipboard_, target, &on_received, pending);
    own_request_ = outer;
}

void GtkClipboardHost::on_received(GtkClipboard*, GtkSelectionData* data, gpointer pending) {
    const std::unique_ptr<Pending> owned(static_cast<Pending*>(pending));
    if (!owned->alive.expired()) {
        owned->host->received(owned->request, data);
    }
}

GdkFilterReturn GtkClipboardHost::on_x_event(GdkXEvent* raw, GdkEvent*, gpointer self) {
    auto& host = *static_cast<GtkClipboardHost*>(self);
    if (!host.reading_) {
        return GDK_FILTER_CONTINUE;
    }
    // An answer, or the next piece of a long one, arriving at one of our
    // windows: a reader outside GTK's own sees nothing else of its progress.
    const auto* event = static_cast<const XEvent*>(raw);
    if ((event->type == SelectionNotify && event->xselection.selection == host.clipboard_atom_) ||
        (event->type == PropertyNotify && event->xproperty.state == PropertyNewValue &&
         event->xproperty.atom == host.transfer_atom_)) {
        host.reading_->progressed = std::chrono::steady_clock::now();
    }
    return GDK_FILTER_CONTINUE;
}

gboolean GtkClipboardHost::on_stall_check(gpointer self) {
    auto& host = *static_cast<GtkClipboardHost*>(self);
    if (!host.reading_) {
        host.stall_check_ = 0;  // started again with the next reading
        return G_SOURCE_REMOVE;
    }
    const auto now = std::chrono::steady_clock::now();
    // A check that comes late found our own loop held, while the owner may
    // have waited for us to take its last piece.
    // While a picture is being converted the owner has answered and waits on
    // nobody: the time that takes is ours, not its.
    if (now - host.stall_checked_ > 2 * std::chrono::milliseconds(stall_check_ms) ||
        host.reading_->conversion != 0) {
        host.reading_->progressed = now;
    }
    host.stall_checked_ = now;
    if (now - host.reading_->progressed >= stall_limit) {
        host.give_up("it sent nothing for a second");
    }
    return G_SOURCE_CONTINUE;
}

void GtkClipboardHost::supersede(unsigned long owner) {
    Reading& reading = *reading_;
    if (owner != 0) {
        // On X11 a replaced owner's content goes with it: the answer still
        // awaited would be dropped when it came, and a frozen owner's never comes.
        reading.cut_short = true;
        finish(false);
        return;
    }
    // An owner that let go of the clipboard may still answer what it was
    // asked; one that quit never will.
    if (reading.owner != 0 &&
        !window_exists(gtk_clipboard_get_display(clipboard_), reading.owner)) {
        give_up("it quit without answering");
    }
}

void GtkClipboardHost::give_up(const std::string& why) {
    Reading& reading = *reading_;
    if (reading.owner != given_up_on_) {
        given_up_on_ = reading.owner;
        char window[24];
        std::snprintf(window, sizeof window, "window 0x%lx", reading.owner);
        log::warn(log::target_app, "Gave up reading the clipboard from " +
                                       (reading.owner_program.empty()
                                            ? std::string(window)
                                            : reading.owner_program + " (" + window + ")") +
                                       ": " + why);
    }
    reading.cut_short = true;
    reading.given_up = true;
    finish(false);
}

void GtkClipboardHost::received(std::uint64_t request, GtkSelectionData* data) {
    // A late answer to a request given up on belongs to no reading of now.
    if (!reading_ || request != reading_->awaited) {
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
        begin_reading();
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
                // Decoding may take long: the reading goes on once it is done.
                return convert(step.target, bytes_of(data));
            case Format::uri_list:
            case Format::copied_files:
                content.files = local_files(bytes_of(data), step.format == Format::copied_files);
                break;
        }
    }
    read_next();
}

void GtkClipboardHost::convert(GdkAtom target, std::string picture) {
    const std::uint64_t ticket = ++conversions_;
    reading_->conversion = ticket;
    const GText name(gdk_atom_name(target));
    std::string type = name ? name.get() : "an image";
    const bool queued = converter_.spawn([this, alive = std::weak_ptr(alive_), ticket,
                                          type = std::move(type),
                                          picture = std::move(picture)]() mutable {
        Result<std::string> png = as_png(picture);
        picture = {};
        post_to_main([this, alive, ticket, type = std::move(type), png = std::move(png)]() mutable {
            if (!alive.expired()) {
                converted(ticket, type, std::move(png));
            }
        });
    });
    if (!queued) {
        converted(ticket, "", fail("the program is stopping"));
    }
}

void GtkClipboardHost::converted(std::uint64_t ticket, const std::string& type,
                                 Result<std::string> png) {
    // The reading it was made for may have ended meanwhile.
    if (!reading_ || reading_->conversion != ticket) {
        return;
    }
    reading_->conversion = 0;
    if (png) {
        reading_->content.png = std::move(*png);
    } else {
        log::warn(log::target_app,
                  "A copied picture (" + type + ") was not taken in: " + png.error().message());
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
            (job.kind == Job::Kind::change && reading->owner == 0 && !take_clear_to_report()) ||
            (reading->given_up && holds_nothing(content));
        // Nothing of it could be read before its owner was replaced or went.
        if (job.kind == Job::Kind::change && !secret && reading->cut_short && !reading->given_up &&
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

}  // namespace olix::shell::gtk
