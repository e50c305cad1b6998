#include "endpoint.hpp"

#include <regex>

namespace olix::testing_support {

Endpoint headless_endpoint(std::string first_line) {
    static const std::regex address(
        R"(^Olix headless: http://127\.0\.0\.1:([0-9]+)/\?token=([0-9a-f]{32,})$)");
    Endpoint endpoint{std::move(first_line), 0, {}};
    std::smatch parts;
    if (std::regex_match(endpoint.first_line, parts, address)) {
        endpoint.port = static_cast<std::uint16_t>(std::stoi(parts[1]));
        endpoint.token = parts[2];
    }
    return endpoint;
}

}  // namespace olix::testing_support
