#pragma once
// Answers written on a server message: the status, the body and no caching.

#include <libsoup/soup.h>

#include <memory>
#include <string>
#include <string_view>

namespace olix::shell::headless {

inline constexpr const char* json_type = "application/json";

struct BytesUnref {
    void operator()(GBytes* bytes) const { g_bytes_unref(bytes); }
};
using BytesPtr = std::unique_ptr<GBytes, BytesUnref>;

void respond(SoupServerMessage* msg, guint status, const char* content_type, std::string_view body);

// The same for a body that may be hundreds of megabytes: handed over, not copied.
void respond_owned(SoupServerMessage* msg, guint status, const char* content_type,
                   std::string body);

// An error envelope, {"err": text}, with that status.
void refuse(SoupServerMessage* msg, guint status, std::string text);

}  // namespace olix::shell::headless
