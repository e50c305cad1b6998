#include "shell/paths.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>

namespace olix::shell {

namespace {

Result<std::filesystem::path> base_dir(const char* variable, const char* fallback) {
    if (const char* value = std::getenv(variable); value != nullptr && value[0] == '/') {
        return std::filesystem::path(value);
    }
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/') {
        return fail(std::string("cannot resolve the ") + variable +
                    " directory: HOME is not set to an absolute path");
    }
    return std::filesystem::path(home) / fallback;
}

}  // namespace

Result<std::filesystem::path> app_data_dir(std::string_view identifier) {
    auto base = base_dir("XDG_DATA_HOME", ".local/share");
    if (!base) {
        return base;
    }
    return *base / identifier;
}

Result<std::filesystem::path> app_config_dir(std::string_view identifier) {
    auto base = base_dir("XDG_CONFIG_HOME", ".config");
    if (!base) {
        return base;
    }
    return *base / identifier;
}

Result<std::filesystem::path> app_log_dir(std::string_view identifier) {
    auto base = base_dir("XDG_STATE_HOME", ".local/state");
    if (!base) {
        return base;
    }
    return *base / identifier / "logs";
}

Result<> create_private_dir(const std::filesystem::path& dir) {
    std::error_code error;
    if (dir.has_parent_path()) {
        std::filesystem::create_directories(dir.parent_path(), error);
        if (error) {
            return std::unexpected(os_error(error.value()));
        }
    }
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        return std::unexpected(os_error(errno));
    }
    if (!std::filesystem::is_directory(dir, error)) {
        return std::unexpected(os_error(ENOTDIR));
    }
    return {};
}

}  // namespace olix::shell
