#pragma once
// Copies that wait for olix.db while another program holds its write lock.
// The back end keeps them, pictures with their bytes, and writes each to a
// private file of the data folder the moment it starts waiting, marking it
// there once it is stored or let go: no way out (a quit, the session's end,
// the display going away, a crash) loses one, and the next start stores
// what the file still holds first, in the order the copies were made.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.hpp"

namespace olix {

class CarriedCopies {
public:
    // What the insert binds, in its order: type, text, addition, application, device.
    using Fields = std::vector<std::string>;
    struct Waiting {
        std::uint64_t id = 0;
        std::size_t bytes = 0;
    };

    static constexpr std::string_view file_name = "waiting-copies";
    // Above what the page lets wait (it gives up the oldest past its own
    // bound), so that only a page gone wrong is refused.
    static constexpr std::size_t max_copies = 2000;
    static constexpr std::size_t max_bytes = std::size_t{160} << 20;
    // A file left larger than this was not written by us.
    static constexpr std::size_t max_file_bytes = std::size_t{512} << 20;

    CarriedCopies() = default;
    CarriedCopies(const CarriedCopies&) = delete;
    CarriedCopies& operator=(const CarriedCopies&) = delete;
    ~CarriedCopies();

    // Takes over what the last run left in `data_dir`: how many copies wait.
    Result<std::size_t> open(const std::filesystem::path& data_dir);

    // A copy that starts waiting, and the insert that stores it; its number
    // and the bytes it holds. `order` is its place among this run's copies
    // (the order they were made in, which may differ from the order they
    // start waiting in); the last run's go first.
    Result<Waiting> add(Fields fields, std::string insert, std::uint64_t order);
    Result<Fields> fields(std::uint64_t id) const;
    // The fields of a copy on its way to the file: until settle(), no other
    // store takes it, so that the way out's last try and a store of the
    // page's never store one copy twice.
    Result<Fields> take(std::uint64_t id);
    // After take(): stored, and so no longer waiting, or back to waiting.
    void settle(std::uint64_t id, bool stored);
    // Stored, or let go: no longer waits.
    void drop(std::uint64_t id);
    std::vector<Waiting> waiting() const;
    std::size_t count() const;

    // One more try to store the waiting copies, oldest first, each waiting
    // for the lock at most until `deadline`; stops at the first that does not
    // go in, or that another store has taken. How many were stored.
    std::size_t store_once(std::chrono::steady_clock::time_point deadline);

private:
    struct Copy {
        std::uint64_t id;
        std::uint64_t order;
        Fields fields;
        std::size_t bytes;
        bool taken = false;
    };

    void append(const std::string& line);
    void rewrite();
    void close_file();
    void lost_file(const Error& error);

    mutable std::mutex mutex_;
    std::filesystem::path data_dir_;
    std::deque<Copy> copies_;  // oldest first
    std::size_t bytes_ = 0;
    std::uint64_t next_id_ = 1;
    // Added to this run's orders, so that the last run's copies stay first.
    std::uint64_t order_base_ = 0;
    // The insert the page stores its copies with; empty until it gave one.
    std::string insert_;
    int descriptor_ = -1;
    // What the file holds beyond its waiting copies: the marks and the
    // copies gone since it was last written whole.
    std::size_t dead_bytes_ = 0;
    std::size_t file_bytes_ = 0;
    bool file_failed_ = false;
};

// The log lines of the way out and of the next start: how many copies wait.
std::string carried_over_line(std::size_t count);
std::string taken_over_line(std::size_t count);

}  // namespace olix
