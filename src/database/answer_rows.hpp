#pragma once
// A statement's answer as it is written from the engine's cells: as lists of
// texts, or straight as the JSON text the page receives, both under a cap on
// that text.

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/byte_budget.hpp"

struct sqlite3_stmt;

namespace olix {

using Row = std::vector<std::string>;
using Rows = std::vector<Row>;

// The cells of the current row: integers as decimal text, reals as SQLite's
// own text form, text and blobs up to their first NUL, NULL and anything that
// is not valid UTF-8 as empty text.
Row collect_row_cells(sqlite3_stmt* statement, int column_count);

// A result as the page receives it: a JSON list of lists of texts.
std::string rows_to_json(const Rows& rows);

// A size as the refusals tell it: in MiB or KiB when it is a whole number of
// them.
std::string describe_bytes(std::size_t bytes);

// The rows as JSON text, written once, cell by cell from the engine. Each
// cell's escaped size is known before it is written, so the text never grows
// past the cap: "[" rows joined by "," "]", a row "[" cells joined by "," "]".
class JsonRows {
public:
    JsonRows(std::size_t cap, AnswerBudget* budget) : cap_(cap), budget_(budget) { out_ += '['; }
    ~JsonRows();
    JsonRows(const JsonRows&) = delete;
    JsonRows& operator=(const JsonRows&) = delete;

    // False when the row would take the answer past the cap or the budget.
    bool add(sqlite3_stmt* statement, int columns);
    std::size_t size() const { return out_.size(); }
    // Why add() said no.
    std::string refusal() const;
    void drop() { out_ = std::string(); }
    std::string take() {
        out_ += ']';
        return std::move(out_);
    }

private:
    // Room for more bytes and the two closing brackets; makes it when there is.
    bool fits(std::size_t more);
    // Takes from the budget what the answer needs beyond its first MiB, in
    // steps of a MiB, so that the shared count is not touched for every cell.
    bool count(std::size_t needed);

    std::size_t cap_;
    AnswerBudget* budget_;
    std::size_t counted_ = 0;  // taken from the budget
    bool over_budget_ = false;
    std::string out_;
};

// The rows as lists of texts, under the same cap on their JSON text.
class RowList {
public:
    explicit RowList(std::size_t cap) : cap_(cap) {}

    bool add(sqlite3_stmt* statement, int columns);
    std::size_t size() const { return size_; }
    std::string refusal() const;
    void drop() { rows_ = Rows(); }
    Rows take() { return std::move(rows_); }

private:
    std::size_t cap_;
    std::size_t size_ = 2;  // "[]"
    Rows rows_;
};

}  // namespace olix
