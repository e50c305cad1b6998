#include "shell/paths.hpp"

#include <cstdlib>
#include <string>
#include <system_error>

#include "common/private_dir.hpp"
#include "common/try.hpp"

namespace olix::shell {

Result<std::filesystem::path> xdg_base_dir(const char* variable, const char* fallback) {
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

Result<std::filesystem::path> app_data_dir(std::string_view identifier) {
    OLIX_TRY_AS(const std::filesystem::path base, xdg_base_dir("XDG_DATA_HOME", ".local/share"));
    return base / identifier;
}

Result<std::filesystem::path> app_config_dir(std::string_view identifier) {
    OLIX_TRY_AS(const std::filesystem::path base, xdg_base_dir("XDG_CONFIG_HOME", ".config"));
    return base / identifier;
}

Result<std::filesystem::path> app_cache_dir(std::string_view identifier) {
    OLIX_TRY_AS(const std::filesystem::path base, xdg_base_dir("XDG_CACHE_HOME", ".cache"));
    return base / identifier;
}

Result<std::filesystem::path> app_log_dir(std::string_view identifier) {
    OLIX_TRY_AS(const std::filesystem::path base, xdg_base_dir("XDG_STATE_HOME", ".local/state"));
    return base / identifier / "logs";
}

Result<std::filesystem::path> own_executable() {
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        return fail(error.message());
    }
    return path;
}

Result<> create_private_dir(const std::filesystem::path& dir) {
    return create_private_dirs(dir);
}

}  // namespace olix::shell
