#pragma once
// A private home for a benchmark's Olix: HOME and the XDG base directories
// under one temporary folder, so nothing it writes lands in the real home.

#include <glib.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>

namespace olix::bench {

// A new folder under the system's temporary directory.
inline std::filesystem::path make_temp_home() {
    std::string pattern = (std::filesystem::temp_directory_path() / "olix-bench-XXXXXX").string();
    return ::mkdtemp(pattern.data());
}

// A new home whose program fetches its models and updates from a closed
// loopback port: nothing leaves the machine.
inline std::filesystem::path make_offline_home() {
    const std::filesystem::path home = make_temp_home();
    const std::filesystem::path config = home / "config" / "app.olix.desktop";
    std::filesystem::create_directories(config);
    std::ofstream(config / "models.json") << R"({"base_url": "https://127.0.0.1:9/models"})";
    std::ofstream(config / "updater.json") << R"({"endpoint": "https://127.0.0.1:9/Olix.json"})";
    return home;
}

// The profile's data directory under `home`, made private as Olix makes it.
inline std::filesystem::path make_data_dir(const std::filesystem::path& home) {
    const std::filesystem::path data = home / "data" / "app.olix.desktop";
    std::filesystem::create_directories(data);
    ::chmod(data.c_str(), 0700);
    return data;
}

// This process's environment with HOME and the XDG folders under `home`; the
// caller frees it with g_strfreev.
inline gchar** profile_environment(const std::filesystem::path& home) {
    gchar** env = g_get_environ();
    for (const auto& [name, value] : {std::pair{"HOME", home},
                                      {"XDG_DATA_HOME", home / "data"},
                                      {"XDG_STATE_HOME", home / "state"},
                                      {"XDG_CONFIG_HOME", home / "config"},
                                      {"XDG_CACHE_HOME", home / "cache"}}) {
        env = g_environ_setenv(env, name, value.c_str(), TRUE);
    }
    return env;
}

// Starts `program` with the profile under `home`, its output dropped, and
// answers its process id (reaped by the caller), or 0 when it did not start.
inline GPid start_quietly_in_profile(const char* program, const std::filesystem::path& home) {
    gchar** env = profile_environment(home);
    const char* argv[] = {program, nullptr};
    GPid pid = 0;
    const bool started = g_spawn_async(
        nullptr, const_cast<char**>(argv), env,
        static_cast<GSpawnFlags>(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDOUT_TO_DEV_NULL |
                                 G_SPAWN_STDERR_TO_DEV_NULL),
        nullptr, nullptr, &pid, nullptr);
    g_strfreev(env);
    return started ? pid : 0;
}

}  // namespace olix::bench
