#include "common/private_dir.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

namespace olix {

namespace {

// The levels of `dir` that do not exist yet, the deepest first.
Result<std::vector<std::filesystem::path>> missing_levels(const std::filesystem::path& dir) {
    std::vector<std::filesystem::path> missing;
    for (std::filesystem::path level = dir.lexically_normal(); !level.empty();
         level = level.parent_path()) {
        struct stat info {};
        if (::stat(level.c_str(), &info) == 0) {
            if (!S_ISDIR(info.st_mode)) {
                return std::unexpected(os_error(ENOTDIR));
            }
            break;
        }
        if (errno != ENOENT) {
            return std::unexpected(os_error(errno));
        }
        missing.push_back(level);
        if (level == level.parent_path()) {
            break;
        }
    }
    return missing;
}

std::string octal_mode(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

}  // namespace

Result<> create_private_dirs(const std::filesystem::path& dir) {
    auto missing = missing_levels(dir);
    if (!missing) {
        return std::unexpected(std::move(missing.error()));
    }
    for (auto level = missing->rbegin(); level != missing->rend(); ++level) {
        // Another thread may make the same level at the same time.
        if (::mkdir(level->c_str(), 0700) != 0 && errno != EEXIST) {
            return std::unexpected(os_error(errno));
        }
    }
    std::error_code error;
    if (!std::filesystem::is_directory(dir, error)) {
        return std::unexpected(os_error(error ? error.value() : ENOTDIR));
    }
    return {};
}

namespace {

Result<> refuse(const std::filesystem::path& path, std::string_view kind, bool links_too) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        // Nothing there; or a file in place of a folder above it, which is
        // the caller's trouble, not another user's.
        if (errno == ENOENT || errno == ENOTDIR) {
            return {};
        }
        return std::unexpected(os_error(errno).context("cannot look at " + path.string()));
    }
    const std::string way_out = "Olix uses only a " + std::string(kind) +
                                " of your own here; move it away and Olix makes a new one";
    if (links_too && S_ISLNK(info.st_mode)) {
        return fail(path.string() + " is a symbolic link: " + way_out);
    }
    if (info.st_uid != ::geteuid()) {
        return fail(path.string() + " belongs to another user (uid " + std::to_string(info.st_uid) +
                    "): " + way_out);
    }
    return {};
}

}  // namespace

Result<> refuse_foreign(const std::filesystem::path& path, std::string_view kind) {
    return refuse(path, kind, true);
}

Result<> refuse_other_users(const std::filesystem::path& path, std::string_view kind) {
    return refuse(path, kind, false);
}

Result<std::optional<std::string>> create_own_dir(const std::filesystem::path& dir) {
    auto missing = missing_levels(dir);
    if (!missing) {
        return std::unexpected(std::move(missing.error()));
    }
    for (auto level = missing->rbegin(); level != missing->rend(); ++level) {
        if (::mkdir(level->c_str(), 0700) != 0 && errno != EEXIST) {
            return std::unexpected(os_error(errno));
        }
        // Made by this process or by someone else in between: only the
        // user's own goes on.
        if (auto own = refuse_foreign(*level, "folder"); !own) {
            return std::unexpected(std::move(own.error()));
        }
    }
    if (auto own = refuse_foreign(dir, "folder"); !own) {
        return std::unexpected(std::move(own.error()));
    }
    struct stat info {};
    if (::lstat(dir.c_str(), &info) != 0) {
        return std::unexpected(os_error(errno));
    }
    if (!S_ISDIR(info.st_mode)) {
        return std::unexpected(os_error(ENOTDIR));
    }
    if ((info.st_mode & 077) == 0) {
        return std::nullopt;
    }
    if (::chmod(dir.c_str(), 0700) != 0) {
        return std::unexpected(os_error(errno).context("cannot make " + dir.string() + " private"));
    }
    return dir.string() + " was open to other users (mode " + octal_mode(info.st_mode) +
           "): Olix made it private (0700)";
}

}  // namespace olix
