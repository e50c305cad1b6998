#pragma once
// The system clipboard as the clipboard plugin sees it. Main thread only.
//
// Every change the monitor sees is read once, right away, into a snapshot
// with a number; the page's reads name that number and are served from the
// snapshot, so a later change can never answer for an earlier one. Content
// that a password manager marks as secret is never read and makes no change.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/error.hpp"

namespace olix::shell {

// What the clipboard holds, in the forms the page knows. Absent formats are
// nullopt; present ones may still be empty.
struct ClipboardContent {
    std::optional<std::string> text;                // UTF-8
    std::optional<std::string> rtf;                 // the RTF text
    std::optional<std::string> html;                // UTF-8 markup
    std::optional<std::string> png;                 // the image as PNG bytes
    std::optional<std::vector<std::string>> files;  // absolute paths
};

struct ClipboardSnapshot {
    std::uint64_t id = 0;  // 1, 2, …; 0 for one read outside the monitor
    ClipboardContent content;
};

using SnapshotPtr = std::shared_ptr<const ClipboardSnapshot>;
using SnapshotDone = std::function<void(Result<SnapshotPtr>)>;
using WriteDone = std::function<void(Result<>)>;

class ClipboardHost {
public:
    virtual ~ClipboardHost() = default;

    // Starts watching: the current content becomes the newest snapshot
    // (without a change), and every later change is read into a new snapshot
    // and then reported with its number. Starting twice changes nothing.
    virtual Result<> start_monitor(std::function<void(std::uint64_t snapshot)> changed) = 0;
    virtual void stop_monitor() = 0;
    virtual bool monitor_running() const = 0;

    // Snapshot `id`, refused when it is no longer kept. Without an id: the
    // newest while the monitor runs, otherwise the clipboard read afresh.
    virtual void snapshot(std::optional<std::uint64_t> id, SnapshotDone done) = 0;

    // Takes the clipboard with `content` (only its present formats; none
    // clears it) and answers once the clipboard holds it.
    virtual void write(ClipboardContent content, WriteDone done) = 0;

    // The same, once what we wrote last has been read by another program:
    // after a paste keystroke the target asks for the clipboard only later,
    // and replacing it sooner would paste the wrong thing. Waits at most
    // `read_wait_ms`; content that is not ours is replaced at once.
    static constexpr unsigned read_wait_ms = 2000;
    virtual void write_after_read(ClipboardContent content, WriteDone done) {
        write(std::move(content), std::move(done));
    }
};

}  // namespace olix::shell
