#pragma once
// Where a headless shell listens and the token it wants, as it prints them.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace olix::testing_support {

struct Endpoint {
    std::string first_line;
    std::uint16_t port = 0;
    std::string token;

    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port) + path;
    }
    // "{port}", "{token}" and "{wrong}" (the token with one digit changed) filled in.
    std::string fill(std::string text) const {
        std::string wrong = token;
        wrong[0] = wrong[0] == '0' ? '1' : '0';
        for (const auto& [name, value] :
             {std::pair{"{port}", std::to_string(port)}, {"{token}", token}, {"{wrong}", wrong}}) {
            for (auto at = text.find(name); at != std::string::npos; at = text.find(name)) {
                text.replace(at, std::string_view(name).size(), value);
            }
        }
        return text;
    }
};

// The address in the first line a headless shell prints, "Olix headless:
// http://127.0.0.1:PORT/?token=TOKEN" (given without its line break); port 0
// when the line is anything else.
Endpoint headless_endpoint(std::string first_line);

}  // namespace olix::testing_support
