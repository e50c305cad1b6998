#pragma once
// The clipboard snapshots a back end keeps for the page to read. A burst of
// changes can run far ahead of the page, which reads each change only after
// its event arrives, so many are kept; a budget on their bytes keeps large
// images from piling up. The newest is kept whatever its size.

#include <cstddef>
#include <cstdint>
#include <deque>

#include "common/error.hpp"
#include "shell/clipboard.hpp"

namespace olix::shell {

class SnapshotStore {
public:
    static constexpr std::size_t max_snapshots = 4096;
    static constexpr std::size_t max_bytes = 64 * 1024 * 1024;

    void add(SnapshotPtr snapshot);
    // Refused with "clipboard snapshot N is no longer kept" when it is gone or never was.
    Result<SnapshotPtr> find(std::uint64_t id) const;

private:
    std::deque<SnapshotPtr> kept_;  // oldest first
    std::size_t bytes_ = 0;
};

// The bytes a snapshot holds, as the budget counts them.
std::size_t content_bytes(const ClipboardContent& content);

}  // namespace olix::shell
