#pragma once
// HTTPS transfers for updates and models: HTTPS only, redirects included; a
// stalled or unreachable server ends the transfer; only a 200 answer passes,
// and its body must be as long as the server said it would be.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/error.hpp"

namespace olix::https {

struct TransferOptions {
    // What is fetched, for the refusal of a plain-HTTP address ("updates").
    std::string what = "files";
    // An extra trust root (PEM file) for the server's certificate; the
    // system's certificate directory stays in use. Empty: the system's only.
    std::string ca_file;
    long connect_timeout_seconds = 30;
    // Slower than this many bytes a second for that many seconds ends the transfer.
    long low_speed_bytes = 1024;
    long low_speed_seconds = 30;
    long max_redirects = 10;
};

struct BodyReceiver {
    // Once, before the first bytes: the announced length, when there is one.
    std::function<void(std::optional<std::uint64_t> content_length)> started;
    // Each piece of the body as it arrives; an error ends the transfer with it.
    std::function<Result<>(std::string_view bytes)> received;
    // Each header line of every answer on the way, redirects included, without
    // its line end; an answer begins with its status line ("HTTP/1.1 302 Found").
    std::function<void(std::string_view line)> header = nullptr;
};

// Fetches `url` into `receiver`; the number of body bytes.
Result<std::uint64_t> transfer(const std::string& url, const TransferOptions& options,
                               const BodyReceiver& receiver);

// "404 Not Found": the code and its standard reason phrase, or
// "<unknown status code>" in place of a phrase it does not have.
std::string status_text(long code);

// The whole body of `url`, refused when it is larger than `limit` bytes.
Result<std::string> fetch_text(const std::string& url, const TransferOptions& options,
                               std::size_t limit);

}  // namespace olix::https
