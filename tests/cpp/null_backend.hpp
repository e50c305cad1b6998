#pragma once
// A back end with no transport, for tests that drive an App directly.

#include "shell/app.hpp"

namespace olix::testing_support {

class NullBackend final : public shell::Backend {
public:
    Result<> start(shell::App&) override { return {}; }
    int run() override { return 0; }
    void quit(int) override {}
    void emit(const std::string&, const std::string&) override {}
};

}  // namespace olix::testing_support
