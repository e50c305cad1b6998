#pragma once
// The shell's own components that every page uses: events and the
// application's identity.

#include <atomic>
#include <cstdint>

#include "shell/plugin.hpp"

namespace olix::shell {

// "plugin:event|…": the page's listeners get an id; events the page emits go
// back to the page's own listeners.
class EventPlugin final : public Plugin {
public:
    std::string_view name() const override { return "event"; }
    bool handle(App& app, std::string_view command, Invoke& call) override;

private:
    std::atomic<std::uint64_t> next_id_{1};
};

// "plugin:app|…": version, name and identifier of the build.
class AppInfoPlugin final : public Plugin {
public:
    std::string_view name() const override { return "app"; }
    bool handle(App& app, std::string_view command, Invoke& call) override;
};

}  // namespace olix::shell
