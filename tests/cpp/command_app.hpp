#pragma once
// The application's own commands under test: an App with the state they
// manage, over a back end without transport, and one call to the dispatcher.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/command_dispatcher.hpp"
#include "app/managed_state.hpp"
#include "null_backend.hpp"
#include "shell/app.hpp"

namespace olix::testing_support {

inline std::unique_ptr<shell::App> command_app() {
    shell::Builder builder;
    builder.manage(std::make_shared<ListenerState>());
    builder.manage(std::make_shared<Recorder>());
    return builder.build(shell::AppContext{"Olix", "0.3.2", "app.olix.desktop", nullptr},
                         std::make_unique<NullBackend>());
}

// Hands the call to the dispatcher, which must know its name, and waits up to
// `wait` for the answer (an asynchronous command sends it from a worker).
// Nothing when none came in time.
inline std::optional<shell::Answer> dispatched(shell::App& app, std::string command,
                                               nlohmann::json args,
                                               std::chrono::milliseconds wait) {
    auto promise = std::make_shared<std::promise<shell::Answer>>();
    std::future<shell::Answer> future = promise->get_future();
    shell::Invoke invoke{std::move(command), std::move(args), false, "main",
                         shell::Responder([promise](shell::Answer answer) {
                             promise->set_value(std::move(answer));
                         })};
    EXPECT_TRUE(command_dispatcher(app, invoke));
    if (future.wait_for(wait) != std::future_status::ready) {
        return std::nullopt;
    }
    return future.get();
}

}  // namespace olix::testing_support
