#include "common/private_dir.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <vector>

namespace olix {

Result<> create_private_dirs(const std::filesystem::path& dir) {
    // From the deepest level up to the first one that exists, then made downwards.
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
    for (auto level = missing.rbegin(); level != missing.rend(); ++level) {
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

}  // namespace olix
