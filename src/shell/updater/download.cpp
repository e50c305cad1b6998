#include "shell/updater/download.hpp"

#include <curl/curl.h>

#include <memory>

namespace olix::shell::updater {

namespace {

constexpr long max_redirects = 5;

struct Transfer {
    CURL* curl = nullptr;
    const Receiver* receiver = nullptr;
    bool started = false;
    std::uint64_t received = 0;
    std::optional<Error> stopped;  // why the receiver ended the transfer
};

std::optional<std::uint64_t> announced_length(CURL* curl) {
    curl_off_t length = -1;
    if (curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK ||
        length < 0) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(length);
}

void start_once(Transfer& transfer) {
    if (!transfer.started) {
        transfer.started = true;
        if (transfer.receiver->started) {
            transfer.receiver->started(announced_length(transfer.curl));
        }
    }
}

std::size_t write_body(char* data, std::size_t size, std::size_t count, void* state) {
    auto& transfer = *static_cast<Transfer*>(state);
    const std::size_t length = size * count;
    start_once(transfer);
    if (auto kept = transfer.receiver->received(std::string_view(data, length)); !kept) {
        transfer.stopped = std::move(kept.error());
        return 0;  // less than given: curl stops
    }
    transfer.received += length;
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

bool global_ready() {
    static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    return ready;
}

std::string why(CURLcode code, const char* detail) {
    return detail[0] != '\0' ? std::string(detail) : std::string(curl_easy_strerror(code));
}

}  // namespace

Result<std::uint64_t> transfer(const std::string& url, const TransferOptions& options,
                               const Receiver& receiver) {
    if (!is_https(url)) {
        return fail("refused " + url + ": updates are fetched over HTTPS only");
    }
    if (!global_ready()) {
        return fail("cannot fetch " + url + ": the transfer library did not start");
    }
    const std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(),
                                                                   &curl_easy_cleanup);
    if (!curl) {
        return fail("cannot fetch " + url + ": the transfer library did not start");
    }
    Transfer state{curl.get(), &receiver, false, 0, std::nullopt};
    char detail[CURL_ERROR_SIZE] = {};
    CURL* handle = curl.get();
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, max_redirects);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, options.connect_timeout_seconds);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, options.low_speed_bytes);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, options.low_speed_seconds);
    curl_easy_setopt(handle, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);  // called off the main thread
    curl_easy_setopt(handle, CURLOPT_USERAGENT, "Olix-updater");
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, detail);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &write_body);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &state);
    if (!options.ca_file.empty()) {
        curl_easy_setopt(handle, CURLOPT_CAINFO, options.ca_file.c_str());
    }

    const CURLcode code = curl_easy_perform(handle);
    if (state.stopped) {
        return std::unexpected(std::move(*state.stopped));
    }
    const std::optional<std::uint64_t> length = announced_length(handle);
    if (code == CURLE_UNSUPPORTED_PROTOCOL) {
        char* where = nullptr;
        curl_easy_getinfo(handle, CURLINFO_EFFECTIVE_URL, &where);
        return fail("refused " + std::string(where != nullptr ? where : url.c_str()) +
                    ": updates are fetched over HTTPS only, redirects too");
    }
    if (code == CURLE_PARTIAL_FILE && length) {
        return fail("cannot fetch " + url + ": the transfer was cut short after " +
                    std::to_string(state.received) + " of " + std::to_string(*length) + " bytes");
    }
    if (code != CURLE_OK) {
        return fail("cannot fetch " + url + ": " + why(code, detail));
    }
    if (length && *length != state.received) {
        return fail("cannot fetch " + url + ": received " + std::to_string(state.received) +
                    " bytes where the server announced " + std::to_string(*length));
    }
    start_once(state);  // an empty body calls no write
    return state.received;
}

Result<std::string> fetch_text(const std::string& url, const TransferOptions& options,
                               std::size_t limit) {
    std::string body;
    const Receiver receiver{nullptr, [&](std::string_view bytes) -> Result<> {
                                if (body.size() + bytes.size() > limit) {
                                    return fail("cannot fetch " + url + ": larger than " +
                                                std::to_string(limit) + " bytes");
                                }
                                body.append(bytes);
                                return {};
                            }};
    if (auto fetched = transfer(url, options, receiver); !fetched) {
        return std::unexpected(std::move(fetched.error()));
    }
    return body;
}

}  // namespace olix::shell::updater
