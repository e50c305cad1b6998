#pragma once
// Statements of which only the newest turn of their group is wanted, such as
// the page and count of a search that the next key replaces: a statement of
// another turn stops those of the turn before it, running or still waiting
// for a thread, so that a search nobody reads any more does not hold threads
// and cores. Statements of one turn (a count read in parts) run side by side.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace olix {

class StatementGroups {
public:
    // Set once a statement of another turn of the same group has come.
    using Replaced = std::shared_ptr<const std::atomic<bool>>;

    // Joins a new statement to `group` in `turn` (a turn of its own when
    // none), and answers what it watches.
    Replaced join(std::string_view group, std::optional<std::uint64_t> turn);

private:
    struct Turn {
        std::optional<std::uint64_t> turn;
        std::shared_ptr<std::atomic<bool>> replaced;
    };
    std::mutex mutex_;
    std::map<std::string, Turn, std::less<>> newest_;
};

}  // namespace olix
