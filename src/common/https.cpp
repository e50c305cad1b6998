#include "common/https.hpp"

#include <memory>
#include <string_view>
#include <utility>

#include "common/curl_library.hpp"
#include "common/try.hpp"

namespace olix::https {

namespace {

struct Transfer {
    const CurlLibrary* api = nullptr;
    CURL* curl = nullptr;
    const BodyReceiver* receiver = nullptr;
    const std::string* url = nullptr;
    bool started = false;
    std::uint64_t received = 0;
    std::optional<Error> stopped;  // why the receiver ended the transfer
};

std::optional<std::uint64_t> announced_length(const CurlLibrary& api, CURL* curl) {
    curl_off_t length = -1;
    if (api.easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK ||
        length < 0) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(length);
}

long status_of(const CurlLibrary& api, CURL* curl) {
    long status = 0;
    api.easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    return status;
}

// Before the first bytes are handed on: only a 200 answer has a body we keep.
Result<> start_once(Transfer& transfer) {
    if (transfer.started) {
        return {};
    }
    transfer.started = true;
    if (const long status = status_of(*transfer.api, transfer.curl); status != 200) {
        return fail("HTTP " + status_text(status) + " for " + *transfer.url);
    }
    if (transfer.receiver->started) {
        transfer.receiver->started(announced_length(*transfer.api, transfer.curl));
    }
    return {};
}

std::size_t write_body(char* data, std::size_t size, std::size_t count, void* state) {
    auto& transfer = *static_cast<Transfer*>(state);
    const std::size_t length = size * count;
    if (auto ready = start_once(transfer); !ready) {
        transfer.stopped = std::move(ready.error());
        return 0;
    }
    if (auto kept = transfer.receiver->received(std::string_view(data, length)); !kept) {
        transfer.stopped = std::move(kept.error());
        return 0;  // less than given: curl stops
    }
    transfer.received += length;
    return length;
}

std::size_t read_header(char* data, std::size_t size, std::size_t count, void* state) {
    const auto& transfer = *static_cast<Transfer*>(state);
    const std::size_t length = size * count;
    if (transfer.receiver->header) {
        std::string_view line(data, length);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
            line.remove_suffix(1);
        }
        transfer.receiver->header(line);
    }
    return length;
}

bool is_https(std::string_view url) {
    constexpr std::string_view scheme = "https://";
    if (url.size() < scheme.size()) {
        return false;
    }
    for (std::size_t i = 0; i < scheme.size(); ++i) {
        const char c = url[i];
        if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != scheme[i]) {
            return false;
        }
    }
    return true;
}

std::string why(const CurlLibrary& api, CURLcode code, const char* detail) {
    return detail[0] != '\0' ? std::string(detail) : std::string(api.easy_strerror(code));
}

}  // namespace

std::string status_text(long code) {
    static constexpr std::pair<long, std::string_view> phrases[] = {
        {100, "Continue"},
        {101, "Switching Protocols"},
        {102, "Processing"},
        {103, "Early Hints"},
        {200, "OK"},
        {201, "Created"},
        {202, "Accepted"},
        {203, "Non Authoritative Information"},
        {204, "No Content"},
        {205, "Reset Content"},
        {206, "Partial Content"},
        {207, "Multi-Status"},
        {208, "Already Reported"},
        {226, "IM Used"},
        {300, "Multiple Choices"},
        {301, "Moved Permanently"},
        {302, "Found"},
        {303, "See Other"},
        {304, "Not Modified"},
        {305, "Use Proxy"},
        {307, "Temporary Redirect"},
        {308, "Permanent Redirect"},
        {400, "Bad Request"},
        {401, "Unauthorized"},
        {402, "Payment Required"},
        {403, "Forbidden"},
        {404, "Not Found"},
        {405, "Method Not Allowed"},
        {406, "Not Acceptable"},
        {407, "Proxy Authentication Required"},
        {408, "Request Timeout"},
        {409, "Conflict"},
        {410, "Gone"},
        {411, "Length Required"},
        {412, "Precondition Failed"},
        {413, "Payload Too Large"},
        {414, "URI Too Long"},
        {415, "Unsupported Media Type"},
        {416, "Range Not Satisfiable"},
        {417, "Expectation Failed"},
        {418, "I'm a teapot"},
        {421, "Misdirected Request"},
        {422, "Unprocessable Entity"},
        {423, "Locked"},
        {424, "Failed Dependency"},
        {426, "Upgrade Required"},
        {428, "Precondition Required"},
        {429, "Too Many Requests"},
        {431, "Request Header Fields Too Large"},
        {451, "Unavailable For Legal Reasons"},
        {500, "Internal Server Error"},
        {501, "Not Implemented"},
        {502, "Bad Gateway"},
        {503, "Service Unavailable"},
        {504, "Gateway Timeout"},
        {505, "HTTP Version Not Supported"},
        {506, "Variant Also Negotiates"},
        {507, "Insufficient Storage"},
        {508, "Loop Detected"},
        {510, "Not Extended"},
        {511, "Network Authentication Required"},
    };
    for (const auto& [known, phrase] : phrases) {
        if (known == code) {
            return std::to_string(code) + " " + std::string(phrase);
        }
    }
    return std::to_string(code) + " <unknown status code>";
}

Result<std::uint64_t> transfer(const std::string& url, const TransferOptions& options,
                               const BodyReceiver& receiver) {
    if (!is_https(url)) {
        return fail("refused " + url + ": " + options.what + " are fetched over HTTPS only");
    }
    const std::shared_ptr<const CurlLibrary> library = CurlLibrary::acquire();
    if (!library) {
        return fail("cannot fetch " + url + ": the transfer library did not start");
    }
    const CurlLibrary& api = *library;
    const std::unique_ptr<CURL, decltype(api.easy_cleanup)> curl(api.easy_init(), api.easy_cleanup);
    if (!curl) {
        return fail("cannot fetch " + url + ": the transfer library did not start");
    }
    Transfer state{&api, curl.get(), &receiver, &url, false, 0, std::nullopt};
    char detail[CURL_ERROR_SIZE] = {};
    CURL* handle = curl.get();
    api.easy_setopt(handle, CURLOPT_URL, url.c_str());
    api.easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "https");
    api.easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    api.easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    api.easy_setopt(handle, CURLOPT_MAXREDIRS, options.max_redirects);
    api.easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, options.connect_timeout_seconds);
    api.easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, options.low_speed_bytes);
    api.easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, options.low_speed_seconds);
    api.easy_setopt(handle, CURLOPT_FAILONERROR, 1L);
    api.easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);  // called off the main thread
    api.easy_setopt(handle, CURLOPT_USERAGENT, "Olix");
    api.easy_setopt(handle, CURLOPT_ERRORBUFFER, detail);
    api.easy_setopt(handle, CURLOPT_WRITEFUNCTION, &write_body);
    api.easy_setopt(handle, CURLOPT_WRITEDATA, &state);
    api.easy_setopt(handle, CURLOPT_HEADERFUNCTION, &read_header);
    api.easy_setopt(handle, CURLOPT_HEADERDATA, &state);
    if (!options.ca_file.empty()) {
        api.easy_setopt(handle, CURLOPT_CAINFO, options.ca_file.c_str());
    }

    const CURLcode code = api.easy_perform(handle);
    if (state.stopped) {
        return std::unexpected(std::move(*state.stopped));
    }
    const std::optional<std::uint64_t> length = announced_length(api, handle);
    if (code == CURLE_UNSUPPORTED_PROTOCOL) {
        char* where = nullptr;
        api.easy_getinfo(handle, CURLINFO_EFFECTIVE_URL, &where);
        return fail("refused " + std::string(where != nullptr ? where : url.c_str()) + ": " +
                    options.what + " are fetched over HTTPS only, redirects too");
    }
    if (code == CURLE_PARTIAL_FILE && length) {
        return fail("cannot fetch " + url + ": the transfer was cut short after " +
                    std::to_string(state.received) + " of " + std::to_string(*length) + " bytes");
    }
    if (code == CURLE_HTTP_RETURNED_ERROR) {
        return fail("http status: " + std::to_string(status_of(api, handle)));
    }
    if (code != CURLE_OK) {
        return fail("cannot fetch " + url + ": " + why(api, code, detail));
    }
    if (length && *length != state.received) {
        return fail("cannot fetch " + url + ": received " + std::to_string(state.received) +
                    " bytes where the server announced " + std::to_string(*length));
    }
    // An empty body calls no write.
    OLIX_TRY(start_once(state));
    return state.received;
}

Result<std::string> fetch_text(const std::string& url, const TransferOptions& options,
                               std::size_t limit) {
    std::string body;
    const BodyReceiver receiver{nullptr, [&](std::string_view bytes) -> Result<> {
                                    if (body.size() + bytes.size() > limit) {
                                        return fail("cannot fetch " + url + ": larger than " +
                                                    std::to_string(limit) + " bytes");
                                    }
                                    body.append(bytes);
                                    return {};
                                }};
    OLIX_TRY(transfer(url, options, receiver));
    return body;
}

}  // namespace olix::https
