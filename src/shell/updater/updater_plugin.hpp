#pragma once
// The updater plugin: "plugin:updater|check" reads the manifest at the
// endpoint and keeps what it offers when that is newer than this program;
// "download" fetches and verifies the offered package beside the executable,
// "install" puts the verified file in the executable's place, and
// "download_and_install" does both. Progress goes to the page's channel.
// One check or download runs at a time, off the main thread. A package is
// fetched only up to the size its manifest states, and never past a cap;
// every refusal is logged as well as answered. A download lies beside the
// executable until it is installed, and goes with the process otherwise.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>

#include "shell/plugin.hpp"

namespace olix::shell {

// The most an update package may be, whatever its manifest states: several
// times the program, and far less than a disk should give to one.
inline constexpr std::uint64_t package_cap = 256 * 1024 * 1024;

class UpdaterPlugin final : public Plugin {
public:
    struct Options {
        // The file that an update replaces; empty: the running program's own.
        std::filesystem::path executable;
        std::uint64_t package_cap = shell::package_cap;
    };

    UpdaterPlugin();
    explicit UpdaterPlugin(Options options);
    ~UpdaterPlugin() override;

    std::string_view name() const override { return "updater"; }
    // Removes the downloads that ended processes left beside the executable.
    Result<> initialize(App& app) override;
    bool handle(App& app, std::string_view command, Invoke& call) override;

    struct State;  // shared with the operation that runs

private:
    std::shared_ptr<State> state_;
};

}  // namespace olix::shell
