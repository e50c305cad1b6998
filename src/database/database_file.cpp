#include "database/database_file.hpp"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <optional>
#include <string>

#include "common/log.hpp"
#include "common/private_dir.hpp"
#include "common/try.hpp"
#include "database/database.hpp"

namespace olix {

namespace {

void refuse_tokenizer(sqlite3_context* context, int, sqlite3_value**) {
    sqlite3_result_error(context, "fts3_tokenizer() is switched off", -1);
}

// fts3_tokenizer() hands out and takes raw pointers. Switching it off in the
// connection's configuration leaves it open to a pointer bound as a parameter,
// so both forms are replaced by one that only refuses; full-text tables with
// the built-in tokenizers do not go through it.
Result<> switch_off_tokenizer(sqlite3* db) {
    for (const int arguments : {1, 2}) {
        if (sqlite3_create_function(db, "fts3_tokenizer", arguments, SQLITE_UTF8, nullptr,
                                    refuse_tokenizer, nullptr, nullptr) != SQLITE_OK) {
            return std::unexpected(sqlite_failure(db));
        }
    }
    return {};
}

// A file path as an SQLite URI.
std::string file_uri(const std::filesystem::path& path) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string uri = "file:";
    for (const char c : path.native()) {
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) != 0 || c == '/' || c == '.' || c == '_' || c == '-' || c == '~') {
            uri += c;
        } else {
            uri += '%';
            uri += hex[byte >> 4];
            uri += hex[byte & 0xF];
        }
    }
    return uri;
}

// How the file may be opened: written, only read, or read as it stands when
// not even the files beside it can be made (SQLite needs those to read a WAL
// file, and would fail to open it otherwise). Only a file with nothing in it
// yet is new.
struct FileAccess {
    bool writable = true;
    bool fixed = false;
    bool fresh = false;
};

FileAccess file_access(const std::filesystem::path& path) {
    FileAccess access;
    access.writable = ::access(path.c_str(), W_OK) == 0;
    if (!access.writable) {
        struct statvfs volume {};
        const bool read_only_volume =
            ::statvfs(path.c_str(), &volume) == 0 && (volume.f_flag & ST_RDONLY) != 0;
        access.fixed = read_only_volume || ::access(path.parent_path().c_str(), W_OK) != 0;
    }
    struct stat info {};
    access.fresh = access.writable && ::stat(path.c_str(), &info) == 0 && info.st_size == 0;
    return access;
}

}  // namespace

void CloseDatabase::operator()(sqlite3* db) const {
    sqlite3_close_v2(db);
}
void FinalizeStatement::operator()(sqlite3_stmt* statement) const {
    sqlite3_finalize(statement);
}

Error sqlite_failure(sqlite3* db) {
    // A full disk where SQLite grows its -shm file or opens a file is told as
    // "disk I/O error"; the system's reason says what it is.
    const int reason = sqlite3_system_errno(db);
    const char* message =
        reason == ENOSPC || reason == EDQUOT ? sqlite3_errstr(SQLITE_FULL) : sqlite3_errmsg(db);
    return Error(std::string("SQLite failure: `") + message + "`");
}

Result<> create_private_file(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (errno == EEXIST) {
            return refuse_foreign(path, "file");
        }
        return std::unexpected(os_error(errno));
    }
    ::close(fd);
    return {};
}

Result<> check_history_files(const std::filesystem::path& data_dir) {
    const std::string history = (data_dir / database_file_name).string();
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        OLIX_TRY(refuse_foreign(history + suffix, "file"));
    }
    return {};
}

Result<> check_data_dir(const std::filesystem::path& data_dir) {
    OLIX_TRY_AS(const std::optional<std::string> tightened, create_own_dir(data_dir));
    if (tightened) {
        log::warn(log::target_app, *tightened);
    }
    return check_history_files(data_dir);
}

Result<Database> open_database(const std::filesystem::path& path, const StatementLimits& limits) {
    const FileAccess access = file_access(path);
    sqlite3* raw = nullptr;
    const int opened =
        access.fixed ? sqlite3_open_v2((file_uri(path) + "?immutable=1").c_str(), &raw,
                                       SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr)
                     : sqlite3_open_v2(path.c_str(), &raw,
                                       access.writable ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE
                                                       : SQLITE_OPEN_READONLY,
                                       nullptr);
    Database db(raw);
    if (opened != SQLITE_OK) {
        if (!db) {
            return fail("SQLite failure: `out of memory`");
        }
        return std::unexpected(sqlite_failure(db.get()));
    }
    // VACUUM builds its copy in a temporary database that it attaches; the
    // authorizer lets that one through and no other, so no statement of the
    // page reaches another database file.
    sqlite3_limit(db.get(), SQLITE_LIMIT_ATTACHED, 1);
    // No single value may outgrow the answer: SQLite would build it whole first.
    sqlite3_limit(db.get(), SQLITE_LIMIT_LENGTH,
                  static_cast<int>(std::min<std::size_t>(limits.answer_bytes, INT_MAX)));
    OLIX_TRY(switch_off_tokenizer(db.get()));
    sqlite3_busy_timeout(db.get(), static_cast<int>(limits.busy_wait.count()));
    // The connection lives for one statement, so a large page cache only costs
    // fresh memory to fill: a small one, reused while a statement scans (the
    // count query over the whole history), is several times faster.
    if (sqlite3_exec(db.get(), "PRAGMA cache_size=100", nullptr, nullptr, nullptr) != SQLITE_OK) {
        return std::unexpected(sqlite_failure(db.get()));
    }
    // WAL lets a capture's insert and the page's queries overlap. The mode is
    // stored in the file, so only a new one is switched here: a file with
    // something in it may be another program's, and is left in its own mode
    // (the page switches its own). Where the switch fails (another connection
    // is switching it) the statement runs all the same.
    //
    // A new file is also made to give back the space of what is deleted
    // (incremental auto-vacuum): that is set before its first page is written,
    // which the switch to WAL does.
    if (access.fresh) {
        sqlite3_exec(db.get(), "PRAGMA auto_vacuum=INCREMENTAL", nullptr, nullptr, nullptr);
        sqlite3_exec(db.get(), "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    }
    return db;
}

}  // namespace olix
