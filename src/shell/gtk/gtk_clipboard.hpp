#pragma once
// The system clipboard on X11: GTK's CLIPBOARD selection. Main thread only.
//
// Reads never block the main loop. Each change (and each fresh read) is a job;
// jobs run one after another, and a job asks the owner for one target at a
// time, since some owners fail when asked for several at once. A job keeps
// only answers from the owner it began with, so that one snapshot never mixes
// two contents, nor takes a secret that came just after a plain one. An owner
// that sends nothing for a second is given up on, and one replaced or quit
// while a request waits at once: GTK itself would wait half a minute, and
// every copy made meanwhile would be lost.

#include <gtk/gtk.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/thread_pool.hpp"
#include "shell/clipboard.hpp"
#include "shell/snapshot_store.hpp"

namespace olix::shell::gtk {

class GtkClipboardHost final : public ClipboardHost {
public:
    explicit GtkClipboardHost(GdkDisplay* display);
    ~GtkClipboardHost() override;
    // GTK's callbacks point at this object, so it stays where it is.
    GtkClipboardHost(const GtkClipboardHost&) = delete;
    GtkClipboardHost& operator=(const GtkClipboardHost&) = delete;

    Result<> start_monitor(std::function<void(std::uint64_t snapshot)> changed) override;
    void stop_monitor() override;
    bool monitor_running() const override { return owner_change_ != 0; }
    void snapshot(std::optional<std::uint64_t> id, SnapshotDone done) override;
    void write(ClipboardContent content, WriteDone done) override;
    void write_after_read(ClipboardContent content, WriteDone done) override;

    // Serves what we last wrote to the clipboard as the PRIMARY selection
    // too, for programs that paste that one by key (terminals). False when
    // the clipboard is not ours to share.
    bool share_with_primary();

private:
    struct Job {
        enum class Kind {
            start,   // the content when the monitor starts: kept, not reported
            change,  // a change the monitor saw: kept and reported
            answer,  // a read without a number: the newest, or afresh without the monitor
        };
        Kind kind;
        std::uint64_t monitor_run = 0;  // the run of the monitor that queued it
        SnapshotDone done;              // answer only
    };
    struct Reading;
    struct Offer;
    struct Deferred {
        ClipboardContent content;
        WriteDone done;
    };

    static void on_owner_change(GtkClipboard*, GdkEvent*, gpointer self);
    static void on_received(GtkClipboard*, GtkSelectionData* data, gpointer pending);
    static GdkFilterReturn on_x_event(GdkXEvent* event, GdkEvent*, gpointer self);
    static gboolean on_stall_check(gpointer self);
    static void on_get(GtkClipboard*, GtkSelectionData* data, guint info, gpointer offer);
    static void on_clear(GtkClipboard*, gpointer offer);
    static void on_clear_primary(GtkClipboard*, gpointer offer);
    static gboolean on_deferred_due(gpointer self);

    void enqueue(Job job);
    // Starts queued jobs while none runs.
    void pump();
    // Starts the running job over with the clipboard's owner of now.
    void begin_reading();
    void request(GdkAtom target);
    void received(std::uint64_t request, GtkSelectionData* data);
    void read_next();
    // Ends the running job with what came so far when its owner is replaced
    // by `owner`, or quit with a request unanswered.
    void supersede(unsigned long owner);
    // Ends it likewise, naming in the log the owner that let it down (once
    // while that one holds the clipboard).
    void give_up(const std::string& why);
    // Another image format becomes PNG on the converter's thread, and the
    // reading goes on with it on the main loop.
    void convert(GdkAtom target, std::string picture);
    void converted(std::uint64_t ticket, const std::string& type, Result<std::string> png);
    void finish(bool secret);
    // Whether the monitor saw another change after `job`'s while it waited.
    bool replaced_while_queued(const Job& job) const;
    // Says in the log how many changes went before they could be read.
    void report_missed();
    SnapshotPtr keep(ClipboardContent content);
    bool take_clear_to_report();
    unsigned long owner_window() const;
    void clear_clipboard();
    // Writes what waits for our content to be read, now or on the next turn of the loop.
    void write_deferred();
    void write_deferred_soon();

    GtkClipboard* clipboard_;               // GTK's own, for as long as the display lives
    std::vector<std::string> image_types_;  // what gdk-pixbuf can load besides PNG
    gulong owner_change_ = 0;
    std::function<void(std::uint64_t)> changed_;
    std::uint64_t monitor_run_ = 0;
    std::deque<Job> jobs_;
    std::unique_ptr<Reading> reading_;  // the running job; none between jobs
    std::uint64_t next_request_ = 1;    // tells a late answer from the one awaited
    guint stall_check_ = 0;             // the watch on the running job's answers
    std::chrono::steady_clock::time_point stall_checked_;  // when the watch last looked
    unsigned long clipboard_atom_ = 0;  // X atoms the progress of an answer shows in
    unsigned long transfer_atom_ = 0;
    // The owner named in the log as given up on, while it holds the clipboard.
    unsigned long given_up_on_ = 0;
    SnapshotStore kept_;
    SnapshotPtr newest_;
    std::uint64_t next_id_ = 1;
    int clears_to_report_ = 0;      // our clearings whose change the monitor has yet to see
    std::uint64_t missed_ = 0;      // changes replaced before they could be read, not yet logged
    std::unique_ptr<Offer> offer_;  // what we serve while we own the clipboard
    GtkClipboard* primary_;         // the PRIMARY selection, which we only ever serve
    std::unique_ptr<Offer> primary_offer_;
    std::uint64_t next_offer_ = 1;
    bool own_request_ = false;  // GTK is answering a read of ours from our own offer
    std::optional<Deferred> deferred_;
    guint deferred_source_ = 0;  // the wait for it to end
    // Requests still with GTK when this object goes away find it expired.
    std::shared_ptr<char> alive_ = std::make_shared<char>();
    std::uint64_t conversions_ = 0;
    // One picture at a time, in the order copied; ends (and joins) first.
    ThreadPool converter_{"olix-picture", PoolLimits{.kept = 0, .most = 1}};
};

}  // namespace olix::shell::gtk
