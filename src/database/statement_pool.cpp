#include "database/statement_pool.hpp"

#include <algorithm>

namespace olix {

namespace {
// One thread is always kept for short statements.
std::ptrdiff_t long_slots_for(std::size_t threads) {
    return static_cast<std::ptrdiff_t>(std::max<std::size_t>(threads, 2) - 1);
}
}  // namespace

StatementPool::StatementPool(std::size_t threads, StatementLimits limits)
    : long_slots_(long_slots_for(threads)),
      limits_(limits),
      threads_("statement", std::max<std::size_t>(threads, 2)) {
    limits_.long_slots = &long_slots_;
}

}  // namespace olix
