#pragma once
// A small libcurl client for the tests that talk to a headless shell on loopback.

#include <curl/curl.h>

#include <cctype>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "endpoint.hpp"

namespace olix::testing_support {

struct Request {
    std::string method = "GET";
    std::string path = "/";
    std::vector<std::string> headers;  // may use the placeholders of Endpoint::fill
    std::optional<std::string> body;
    std::function<bool()> abort_when;  // polled while the transfer runs
};

struct Reply {
    CURLcode code = CURLE_OK;
    long status = 0;
    std::string body;
    std::map<std::string, std::string> headers;  // lower-case names

    std::string header(const std::string& name) const {
        const auto found = headers.find(name);
        return found == headers.end() ? std::string() : found->second;
    }
};

inline std::size_t append_body(char* data, std::size_t size, std::size_t count, void* reply) {
    static_cast<Reply*>(reply)->body.append(data, size * count);
    return size * count;
}

inline std::size_t append_header(char* data, std::size_t size, std::size_t count, void* reply) {
    const std::string line(data, size * count);
    if (const auto colon = line.find(':'); colon != std::string::npos) {
        std::string name = line.substr(0, colon);
        for (char& c : name) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        const auto start = line.find_first_not_of(' ', colon + 1);
        const auto end = line.find_last_not_of("\r\n");
        static_cast<Reply*>(reply)->headers[name] =
            start == std::string::npos || end < start ? "" : line.substr(start, end - start + 1);
    }
    return size * count;
}

inline int poll_abort(void* request, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto& abort_when = static_cast<const Request*>(request)->abort_when;
    return abort_when && abort_when() ? 1 : 0;
}

struct CurlList {
    curl_slist* list = nullptr;
    ~CurlList() { curl_slist_free_all(list); }
};

inline Reply send(const Endpoint& endpoint, const Request& request) {
    Reply reply;
    const std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(),
                                                                   &curl_easy_cleanup);
    const std::string url = endpoint.url(request.path);
    CurlList headers;
    headers.list = curl_slist_append(headers.list, "Expect:");
    for (const std::string& header : request.headers) {
        headers.list = curl_slist_append(headers.list, endpoint.fill(header).c_str());
    }
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers.list);
    curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, 30L);  // a hung server fails the test, not ctest
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, &append_body);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &reply);
    curl_easy_setopt(curl.get(), CURLOPT_HEADERFUNCTION, &append_header);
    curl_easy_setopt(curl.get(), CURLOPT_HEADERDATA, &reply);
    if (request.abort_when) {
        curl_easy_setopt(curl.get(), CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(curl.get(), CURLOPT_XFERINFOFUNCTION, &poll_abort);
        curl_easy_setopt(curl.get(), CURLOPT_XFERINFODATA, &request);
    }
    if (request.method == "HEAD") {
        curl_easy_setopt(curl.get(), CURLOPT_NOBODY, 1L);
    } else if (request.method == "POST") {
        const std::string body = request.body.value_or("");
        curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
        curl_easy_setopt(curl.get(), CURLOPT_COPYPOSTFIELDS, body.c_str());
    } else if (request.method != "GET") {
        curl_easy_setopt(curl.get(), CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
    reply.code = curl_easy_perform(curl.get());
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &reply.status);
    return reply;
}

inline Reply call(const Endpoint& endpoint, const std::string& command, const std::string& body) {
    return send(endpoint, {"POST", "/ipc/" + command, {"X-Olix-Token: {token}"}, body, {}});
}

// Reads GET /events until `until` has arrived, calling on_open once the
// stream's opening comment is in; the reply's body is all that was read.
struct StreamReader {
    std::string text;
    std::string until;
    std::function<void()> on_open;
    bool opened = false;
    std::string page = {};  // sent as X-Olix-Page when not empty

    static std::size_t write(char* data, std::size_t size, std::size_t count, void* self_data) {
        auto& self = *static_cast<StreamReader*>(self_data);
        self.text.append(data, size * count);
        if (!self.opened && self.text.find(": ok\n\n") != std::string::npos) {
            self.opened = true;
            self.on_open();
        }
        // Returning less than given ends the transfer: the client goes away.
        return self.text.find(self.until) == std::string::npos ? size * count : 0;
    }
};

inline Reply read_events(const Endpoint& endpoint, StreamReader& reader) {
    Reply reply;
    const std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(),
                                                                   &curl_easy_cleanup);
    const std::string url = endpoint.url("/events");
    CurlList headers;
    headers.list = curl_slist_append(headers.list, endpoint.fill("X-Olix-Token: {token}").c_str());
    if (!reader.page.empty()) {
        headers.list = curl_slist_append(headers.list, ("X-Olix-Page: " + reader.page).c_str());
    }
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers.list);
    curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, 30L);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, &StreamReader::write);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &reader);
    curl_easy_setopt(curl.get(), CURLOPT_HEADERFUNCTION, &append_header);
    curl_easy_setopt(curl.get(), CURLOPT_HEADERDATA, &reply);
    reply.code = curl_easy_perform(curl.get());
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &reply.status);
    reply.body = reader.text;
    return reply;
}

}  // namespace olix::testing_support
