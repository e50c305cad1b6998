#pragma once
// The SHA-256 a model server states for a file it serves. A hub answers a
// large file's URL with the file's digest as its entity tag: ETag, or
// X-Linked-Etag on the redirect to its storage, whose own answer tags
// something else. So the first answer on the way that carries a tag decides.

#include <optional>
#include <string>
#include <string_view>

namespace olix::inference {

// "\"<64 hex>\"", perhaps weak (W/"..."): the digest in lower case. Any other
// tag (a shorter hash, a version stamp) states no digest.
std::optional<std::string> digest_of_tag(std::string_view tag);

class StatedDigest {
public:
    // One header line of the transfer, status lines included.
    void header(std::string_view line);
    // The digest stated, once every header has been seen.
    std::optional<std::string> digest();

private:
    void end_answer();

    bool decided_ = false;
    std::optional<std::string> digest_;
    // Tags of the answer being read.
    std::optional<std::string> linked_;
    std::optional<std::string> etag_;
};

}  // namespace olix::inference
