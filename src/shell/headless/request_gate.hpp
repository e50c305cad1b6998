#pragma once
// The gate every request passes on its headers, before any of its body is
// read: Host and Origin, the token, the page's name, the method and the
// announced body.

#include <libsoup/soup.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "shell/headless/connections.hpp"

namespace olix::shell::headless {

struct Refusal {
    guint status;
    std::string text;
    const char* allow = nullptr;  // with 405: the methods the path takes
};

class RequestGate {
public:
    RequestGate(std::string token, bool test_control)
        : token_(std::move(token)), test_control_(test_control) {}

    // The Host and Origin names of the port listened on.
    void admit(std::uint16_t port);

    const std::string& token() const { return token_; }

    // Runs once the headers are in and before any of the body is read, so a
    // refused request costs no more than its headers: it is answered here,
    // never reaches a route and its body is never read.
    void check_headers(SoupServerMessage* msg, std::string_view path,
                       Connections& connections) const;

    std::optional<Refusal> header_refusal(SoupServerMessage* msg, std::string_view path) const;

private:
    std::string token_;
    bool test_control_;
    std::array<std::string, 2> hosts_;
    std::array<std::string, 2> origins_;
};

const char* request_header(SoupServerMessage* msg, const char* name);

// Which load of the page sends the request: X-Olix-Page, a name the page
// makes up when it loads (letters, digits, "-" and "_", at most 64), or empty
// without the header. Nothing when the header is there but no such name.
std::optional<std::string> page_of(SoupServerMessage* msg);

}  // namespace olix::shell::headless
