#include "shell/snapshot_store.hpp"

#include <algorithm>
#include <string>

namespace olix::shell {

std::size_t content_bytes(const ClipboardContent& content) {
    std::size_t bytes = 0;
    for (const auto* part : {&content.text, &content.rtf, &content.html, &content.png}) {
        bytes += part->has_value() ? (*part)->size() : 0;
    }
    if (content.files) {
        for (const std::string& path : *content.files) {
            bytes += path.size();
        }
    }
    return bytes;
}

void SnapshotStore::add(SnapshotPtr snapshot) {
    bytes_ += content_bytes(snapshot->content);
    kept_.push_back(std::move(snapshot));
    while (kept_.size() > 1 && (kept_.size() > max_snapshots || bytes_ > max_bytes)) {
        bytes_ -= content_bytes(kept_.front()->content);
        kept_.pop_front();
    }
}

Result<SnapshotPtr> SnapshotStore::find(std::uint64_t id) const {
    // Numbers rise with every snapshot, so the deque is sorted by them.
    const auto found = std::ranges::lower_bound(kept_, id, {}, &ClipboardSnapshot::id);
    if (found == kept_.end() || (*found)->id != id) {
        return fail("clipboard snapshot " + std::to_string(id) + " is no longer kept");
    }
    return *found;
}

}  // namespace olix::shell
