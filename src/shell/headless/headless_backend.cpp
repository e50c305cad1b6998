// The loopback back end: the desktop doubles, the main loop and the HTTP
// server it starts, behind the Backend interface.

#include "shell/headless/headless_backend.hpp"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <string_view>
#include <utility>

#include "common/try.hpp"
#include "shell/headless/doubles.hpp"
#include "shell/headless/http_server.hpp"
#include "shell/restart.hpp"

namespace olix::shell::headless {

namespace {

Result<std::string> make_token() {
    std::array<unsigned char, 16> bytes{};
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        const ssize_t got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::unexpected(os_error(errno).context("cannot make the session token"));
        }
        filled += static_cast<std::size_t>(got);
    }
    constexpr std::string_view digits = "0123456789abcdef";
    std::string token;
    for (const unsigned char byte : bytes) {
        token += digits[byte >> 4];
        token += digits[byte & 0xf];
    }
    return token;
}

}  // namespace

HeadlessBackend::HeadlessBackend(Options options) : options_(options) {
    desktop_.on_paste([this] { clipboard_.mark_read(); });
}

HeadlessBackend::~HeadlessBackend() = default;

Result<> HeadlessBackend::start(App& app) {
    if (options_.test_control) {
        add_test_routes(*this, app);
    }
    OLIX_TRY_AS(std::string token, make_token());
    auto server = std::make_unique<Server>(app, options_, test_routes_, std::move(token));
    OLIX_TRY(server->listen(options_.port));
    server_ = std::move(server);
    const std::string address =
        "Olix headless: http://127.0.0.1:" + std::to_string(server_->port()) +
        "/?token=" + server_->token() + "\n";
    std::fputs(address.c_str(), stdout);
    std::fflush(stdout);
    return {};
}

int HeadlessBackend::run() {
    return loop_.run();
}

void HeadlessBackend::quit(int code) {
    loop_.quit(code);
}

void HeadlessBackend::emit(const std::string& event, const std::string& payload_json) {
    if (server_) {
        server_->emit(event, payload_json);
    }
}

void HeadlessBackend::emit_to(const std::string& page, const std::string& event,
                              const std::string& payload_json) {
    if (server_) {
        server_->emit_to(page, event, payload_json);
    }
}

Result<> HeadlessBackend::restart(const RestartCommand& command) {
    if (!options_.test_control) {
        return replace_process(command);
    }
    calls_.record("process.restart");
    quit(0);
    return {};
}

WindowHandle* HeadlessBackend::main_window() {
    return &window_;
}

void HeadlessBackend::add_test_route(std::string name, TestRoute handler) {
    test_routes_.insert_or_assign(std::move(name), std::move(handler));
}

std::uint16_t HeadlessBackend::port() const {
    return server_ ? server_->port() : 0;
}

std::unique_ptr<Backend> make_backend(const Options& options) {
    return std::make_unique<HeadlessBackend>(options);
}

}  // namespace olix::shell::headless
