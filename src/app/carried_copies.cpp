#include "app/carried_copies.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <numeric>
#include <optional>

#include <nlohmann/json.hpp>

#include "common/log.hpp"
#include "common/try.hpp"
#include "database/database.hpp"

namespace olix {

namespace {

using nlohmann::json;

constexpr std::size_t field_count = 5;
// Marks and stored copies may take this much of the file before it is
// written whole again.
constexpr std::size_t dead_allowance = std::size_t{1} << 20;

std::unexpected<Error> system_failure(std::string what) {
    return fail(what + ": " + std::strerror(errno));
}

std::size_t bytes_of(const CarriedCopies::Fields& fields) {
    return std::accumulate(
        fields.begin(), fields.end(), std::size_t{0},
        [](std::size_t sum, const std::string& field) { return sum + field.size(); });
}

std::string copy_line(std::uint64_t id, std::uint64_t order, const CarriedCopies::Fields& fields) {
    return json{{"copy", id}, {"order", order}, {"fields", fields}}.dump(
               -1, ' ', false, json::error_handler_t::replace) +
           "\n";
}

std::string drop_line(std::uint64_t id) {
    return json{{"drop", id}}.dump() + "\n";
}

Result<> write_all(int descriptor, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(descriptor, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return system_failure("cannot write");
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

// The whole file, refused when it is a link, not ours or too large to be ours.
Result<std::string> read_left_file(const std::filesystem::path& file) {
    const int descriptor = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0) {
        if (errno == ENOENT) {
            return std::string();
        }
        return system_failure("cannot open " + file.string());
    }
    struct Closer {
        int descriptor;
        ~Closer() { ::close(descriptor); }
    } closer{descriptor};
    struct stat facts {};
    if (::fstat(descriptor, &facts) != 0) {
        return system_failure("cannot read " + file.string());
    }
    if (!S_ISREG(facts.st_mode) || facts.st_uid != ::geteuid() ||
        static_cast<std::size_t>(facts.st_size) > CarriedCopies::max_file_bytes) {
        return fail(file.string() + " is not a file this program wrote");
    }
    std::string content(static_cast<std::size_t>(facts.st_size), '\0');
    std::size_t done = 0;
    while (done < content.size()) {
        const ssize_t got = ::read(descriptor, content.data() + done, content.size() - done);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return system_failure("cannot read " + file.string());
        }
        if (got == 0) {
            break;
        }
        done += static_cast<std::size_t>(got);
    }
    content.resize(done);
    return content;
}

// One line of the file: a copy (fields set) or the mark of one gone. A line
// cut short by a crash, or anything else, is none.
struct Line {
    std::uint64_t id = 0;
    std::uint64_t order = 0;
    std::optional<CarriedCopies::Fields> fields;
};

std::optional<Line> parse_line(std::string_view text) {
    const json value = json::parse(text, nullptr, false);
    if (!value.is_object()) {
        return std::nullopt;
    }
    if (const auto drop = value.find("drop"); drop != value.end() && drop->is_number_unsigned()) {
        return Line{drop->get<std::uint64_t>(), 0, std::nullopt};
    }
    const auto id = value.find("copy");
    const auto order = value.find("order");
    const auto fields = value.find("fields");
    if (id == value.end() || !id->is_number_unsigned() || order == value.end() ||
        !order->is_number_unsigned() || fields == value.end() || !fields->is_array() ||
        fields->size() != field_count ||
        !std::ranges::all_of(*fields, [](const json& field) { return field.is_string(); })) {
        return std::nullopt;
    }
    return Line{id->get<std::uint64_t>(), order->get<std::uint64_t>(),
                fields->get<CarriedCopies::Fields>()};
}

}  // namespace

CarriedCopies::~CarriedCopies() {
    close_file();
}

Result<std::size_t> CarriedCopies::open(const std::filesystem::path& data_dir) {
    const std::scoped_lock lock(mutex_);
    data_dir_ = data_dir;
    OLIX_TRY_AS(const std::string content, read_left_file(data_dir_ / file_name));
    std::string_view rest = content;
    while (!rest.empty()) {
        const std::size_t end = std::min(rest.find('\n'), rest.size());
        const std::optional<Line> line = parse_line(rest.substr(0, end));
        rest.remove_prefix(std::min(end + 1, rest.size()));
        if (!line) {
            continue;
        }
        if (!line->fields) {
            std::erase_if(copies_, [&](const Copy& copy) { return copy.id == line->id; });
            continue;
        }
        const std::size_t bytes = bytes_of(*line->fields);
        copies_.push_back({line->id, line->order, std::move(*line->fields), bytes});
    }
    // Numbered afresh, in the order they were made: the file is written whole again below.
    std::ranges::stable_sort(copies_, {}, &Copy::order);
    bytes_ = 0;
    for (Copy& copy : copies_) {
        copy.id = next_id_++;
        copy.order = ++order_base_;
        bytes_ += copy.bytes;
    }
    rewrite();
    return copies_.size();
}

Result<CarriedCopies::Waiting> CarriedCopies::add(Fields fields, std::string insert,
                                                  std::uint64_t order) {
    if (fields.size() != field_count) {
        return fail("a copy that waits has five fields");
    }
    const std::size_t bytes = bytes_of(fields);
    const std::scoped_lock lock(mutex_);
    if (data_dir_.empty()) {
        return fail("copies cannot wait before the data folder is known");
    }
    if (copies_.size() >= max_copies || bytes_ + bytes > max_bytes) {
        return fail("too many copies wait already");
    }
    insert_ = std::move(insert);
    const std::uint64_t id = next_id_++;
    const std::uint64_t place = order_base_ + order;
    const auto before = std::ranges::upper_bound(copies_, place, {}, &Copy::order);
    const auto added = copies_.insert(before, {id, place, std::move(fields), bytes});
    bytes_ += bytes;
    if (descriptor_ < 0) {
        rewrite();
    } else {
        append(copy_line(id, place, added->fields));
    }
    return Waiting{id, bytes};
}

Result<CarriedCopies::Fields> CarriedCopies::fields(std::uint64_t id) const {
    const std::scoped_lock lock(mutex_);
    const auto found = std::ranges::find(copies_, id, &Copy::id);
    if (found == copies_.end()) {
        return fail("no copy waits with the number " + std::to_string(id));
    }
    return found->fields;
}

Result<CarriedCopies::Fields> CarriedCopies::take(std::uint64_t id) {
    const std::scoped_lock lock(mutex_);
    const auto found = std::ranges::find(copies_, id, &Copy::id);
    if (found == copies_.end()) {
        return fail("no copy waits with the number " + std::to_string(id));
    }
    if (found->taken) {
        return fail("copy " + std::to_string(id) + " is being stored already");
    }
    found->taken = true;
    return found->fields;
}

void CarriedCopies::settle(std::uint64_t id, bool stored) {
    if (stored) {
        return drop(id);
    }
    const std::scoped_lock lock(mutex_);
    if (const auto found = std::ranges::find(copies_, id, &Copy::id); found != copies_.end()) {
        found->taken = false;
    }
}

void CarriedCopies::drop(std::uint64_t id) {
    const std::scoped_lock lock(mutex_);
    const auto found = std::ranges::find(copies_, id, &Copy::id);
    if (found == copies_.end()) {
        return;
    }
    const std::size_t line_bytes = copy_line(found->id, found->order, found->fields).size();
    bytes_ -= found->bytes;
    copies_.erase(found);
    if (copies_.empty()) {
        close_file();
        ::unlink((data_dir_ / file_name).c_str());
        return;
    }
    if (descriptor_ < 0) {
        return rewrite();
    }
    dead_bytes_ += line_bytes;
    append(drop_line(id));
    if (dead_bytes_ > std::max(dead_allowance, file_bytes_ - dead_bytes_)) {
        rewrite();
    }
}

std::vector<CarriedCopies::Waiting> CarriedCopies::waiting() const {
    const std::scoped_lock lock(mutex_);
    std::vector<Waiting> waiting;
    for (const Copy& copy : copies_) {
        waiting.push_back({copy.id, copy.bytes});
    }
    return waiting;
}

std::size_t CarriedCopies::count() const {
    const std::scoped_lock lock(mutex_);
    return copies_.size();
}

std::size_t CarriedCopies::store_once(std::chrono::steady_clock::time_point deadline) {
    std::string insert;
    std::vector<std::uint64_t> ids;
    {
        const std::scoped_lock lock(mutex_);
        insert = insert_;
        for (const Copy& copy : copies_) {
            ids.push_back(copy.id);
        }
    }
    if (insert.empty()) {
        return 0;
    }
    std::size_t stored = 0;
    for (const std::uint64_t id : ids) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            break;
        }
        auto copy = take(id);
        if (!copy) {
            break;
        }
        StatementLimits limits;
        limits.busy_wait = left;
        const bool went_in = execute(data_dir_, insert, *copy, limits).has_value();
        settle(id, went_in);
        if (!went_in) {
            break;
        }
        ++stored;
    }
    return stored;
}

void CarriedCopies::append(const std::string& line) {
    if (const Result<> written = write_all(descriptor_, line); !written) {
        return lost_file(written.error());
    }
    file_bytes_ += line.size();
}

// Writes the waiting copies to a new file that takes the old one's place, and
// appends to it from then on; with none waiting there is no file.
void CarriedCopies::rewrite() {
    close_file();
    const std::filesystem::path file = data_dir_ / file_name;
    if (copies_.empty()) {
        ::unlink(file.c_str());
        return;
    }
    const std::filesystem::path fresh = data_dir_ / (std::string(file_name) + ".new");
    ::unlink(fresh.c_str());
    const int descriptor =
        ::open(fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (descriptor < 0) {
        return lost_file(system_failure("cannot create " + fresh.string()).error());
    }
    descriptor_ = descriptor;
    file_bytes_ = 0;
    dead_bytes_ = 0;
    for (const Copy& copy : copies_) {
        append(copy_line(copy.id, copy.order, copy.fields));
        if (descriptor_ < 0) {
            ::unlink(fresh.c_str());
            return;
        }
    }
    if (::rename(fresh.c_str(), file.c_str()) != 0) {
        ::unlink(fresh.c_str());
        return lost_file(system_failure("cannot rename " + fresh.string()).error());
    }
}

void CarriedCopies::close_file() {
    if (descriptor_ >= 0) {
        ::close(descriptor_);
        descriptor_ = -1;
    }
}

// The copies still wait in memory; the file, which no longer says what waits,
// goes, so that the next start does not store again what was stored. The next
// change tries to write it whole again.
void CarriedCopies::lost_file(const Error& error) {
    close_file();
    ::unlink((data_dir_ / file_name).c_str());
    if (!file_failed_) {
        file_failed_ = true;
        log::warn(
            log::target_app,
            "Copies that wait for olix.db cannot be kept for the next start: " + error.message());
    }
}

std::string carried_over_line(std::size_t count) {
    return count == 1 ? "1 copy that waited for olix.db is carried over to the next start"
                      : std::to_string(count) +
                            " copies that waited for olix.db are carried over to the next start";
}

std::string taken_over_line(std::size_t count) {
    return count == 1 ? "1 copy that waited for olix.db is carried over from the last run"
                      : std::to_string(count) +
                            " copies that waited for olix.db are carried over from the last run";
}

}  // namespace olix
