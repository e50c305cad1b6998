#include "database/answer_rows.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>

#include "common/json_writer.hpp"
#include "common/text.hpp"

namespace olix {

namespace {

// An answer that outgrows this takes its room in steps of at least
// answer_step: pieces that large get pages of their own, which go back to the
// system when they are freed. Smaller ones would be carved out of the
// allocator's per-thread heaps, which it keeps.
constexpr std::size_t answer_small = std::size_t{1} << 20;
constexpr std::size_t answer_step = std::size_t{64} << 20;

// The cell of column i by the cell rule, as the engine holds it until the
// next step: text and blobs up to their first NUL, empty when not UTF-8.
std::string_view cell_text(sqlite3_stmt* statement, int i) {
    const char* bytes = nullptr;
    switch (sqlite3_column_type(statement, i)) {
        case SQLITE_NULL:
            return {};
        case SQLITE_BLOB:
            bytes = static_cast<const char*>(sqlite3_column_blob(statement, i));
            break;
        default:
            // INTEGER and REAL come back in SQLite's own text form, the same
            // text that CAST(value AS TEXT) gives.
            bytes = reinterpret_cast<const char*>(sqlite3_column_text(statement, i));
    }
    const int size = sqlite3_column_bytes(statement, i);
    if (bytes == nullptr || size <= 0) {
        return {};
    }
    const auto length = static_cast<std::size_t>(size);
    const void* nul = std::memchr(bytes, '\0', length);
    const std::string_view text(
        bytes,
        nul != nullptr ? static_cast<std::size_t>(static_cast<const char*>(nul) - bytes) : length);
    return is_valid_utf8(text) ? text : std::string_view();
}

}  // namespace

std::string describe_bytes(std::size_t bytes) {
    constexpr std::size_t mib = std::size_t{1} << 20;
    if (bytes >= mib && bytes % mib == 0) {
        return std::to_string(bytes / mib) + " MiB";
    }
    constexpr std::size_t kib = std::size_t{1} << 10;
    if (bytes >= kib && bytes % kib == 0) {
        return std::to_string(bytes / kib) + " KiB";
    }
    return std::to_string(bytes) + " bytes";
}

JsonRows::~JsonRows() {
    if (budget_ != nullptr) {
        budget_->give_back(counted_);
    }
}

bool JsonRows::add(sqlite3_stmt* statement, int columns) {
    const bool first_row = out_.size() == 1;
    if (!fits((first_row ? 0 : 1) + 1)) {
        return false;
    }
    if (!first_row) {
        out_ += ',';
    }
    out_ += '[';
    for (int i = 0; i < columns; ++i) {
        const std::string_view cell = cell_text(statement, i);
        if (!fits((i > 0 ? 1 : 0) + json_string_size(cell))) {
            return false;
        }
        if (i > 0) {
            out_ += ',';
        }
        append_json_string(out_, cell);
    }
    out_ += ']';
    return true;
}

std::string JsonRows::refusal() const {
    return over_budget_ ? budget_->refusal()
                        : "refused: the answer is larger than " + describe_bytes(cap_);
}

bool JsonRows::fits(std::size_t more) {
    const std::size_t needed = out_.size() + more + 2;
    if (needed > cap_) {
        return false;
    }
    if (!count(needed)) {
        over_budget_ = true;
        return false;
    }
    if (needed > out_.capacity() && out_.capacity() >= answer_small) {
        out_.reserve(std::min(cap_, std::max({needed, out_.capacity() * 2, answer_step})));
    }
    return true;
}

bool JsonRows::count(std::size_t needed) {
    if (budget_ == nullptr || needed <= answer_small + counted_) {
        return true;
    }
    const std::size_t missing = needed - answer_small - counted_;
    for (const std::size_t step : {std::max(missing, answer_small), missing}) {
        if (budget_->take(step)) {
            counted_ += step;
            return true;
        }
    }
    return false;
}

bool RowList::add(sqlite3_stmt* statement, int columns) {
    // "," before all rows but the first, then "[" cells joined by "," "]".
    std::size_t grown =
        (rows_.empty() ? 0 : 1) + 2 + (columns > 0 ? static_cast<std::size_t>(columns) - 1 : 0);
    Row row;
    row.reserve(static_cast<std::size_t>(columns));
    for (int i = 0; i < columns; ++i) {
        const std::string_view cell = cell_text(statement, i);
        grown += json_string_size(cell);
        if (size_ + grown > cap_) {
            return false;
        }
        row.emplace_back(cell);
    }
    if (size_ + grown > cap_) {
        return false;
    }
    size_ += grown;
    rows_.push_back(std::move(row));
    return true;
}

std::string RowList::refusal() const {
    return "refused: the answer is larger than " + describe_bytes(cap_);
}

Row collect_row_cells(sqlite3_stmt* statement, int column_count) {
    Row cells;
    cells.reserve(static_cast<std::size_t>(column_count));
    for (int i = 0; i < column_count; ++i) {
        cells.emplace_back(cell_text(statement, i));
    }
    return cells;
}

std::string rows_to_json(const Rows& rows) {
    JsonWriter out;
    out.begin_array();
    for (const auto& row : rows) {
        out.begin_array();
        for (const auto& cell : row) {
            out.string(cell);
        }
        out.end_array();
    }
    out.end_array();
    return out.take();
}

}  // namespace olix
