#include "database/statement_groups.hpp"

namespace olix {

StatementGroups::Replaced StatementGroups::join(std::string_view group,
                                                std::optional<std::uint64_t> turn) {
    std::lock_guard lock(mutex_);
    auto newest = newest_.find(group);
    if (newest == newest_.end()) {
        newest = newest_.emplace(std::string(group), Turn{}).first;
    } else if (turn && newest->second.turn == turn) {
        return newest->second.replaced;
    } else {
        newest->second.replaced->store(true);
    }
    newest->second = {turn, std::make_shared<std::atomic<bool>>(false)};
    return newest->second.replaced;
}

}  // namespace olix
