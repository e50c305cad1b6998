#include "inference/stated_digest.hpp"

#include <algorithm>

namespace olix::inference {

namespace {

bool is_hex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

// The value of `line` when it is the header `name` (any case).
std::optional<std::string_view> value_of(std::string_view line, std::string_view name) {
    if (line.size() <= name.size() || line[name.size()] != ':') {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (lower(line[i]) != lower(name[i])) {
            return std::nullopt;
        }
    }
    return trimmed(line.substr(name.size() + 1));
}

}  // namespace

std::optional<std::string> digest_of_tag(std::string_view tag) {
    tag = trimmed(tag);
    if (tag.starts_with("W/")) {
        tag.remove_prefix(2);
    }
    if (tag.size() >= 2 && tag.front() == '"' && tag.back() == '"') {
        tag = tag.substr(1, tag.size() - 2);
    }
    if (tag.size() != 64 || !std::all_of(tag.begin(), tag.end(), is_hex)) {
        return std::nullopt;
    }
    std::string digest(tag);
    std::transform(digest.begin(), digest.end(), digest.begin(), lower);
    return digest;
}

void StatedDigest::header(std::string_view line) {
    if (line.starts_with("HTTP/")) {
        end_answer();
    } else if (const auto linked = value_of(line, "X-Linked-Etag")) {
        linked_ = std::string(*linked);
    } else if (const auto etag = value_of(line, "ETag")) {
        etag_ = std::string(*etag);
    }
}

std::optional<std::string> StatedDigest::digest() {
    end_answer();
    return digest_;
}

void StatedDigest::end_answer() {
    if (!decided_ && (linked_ || etag_)) {
        decided_ = true;
        if (linked_) {
            digest_ = digest_of_tag(*linked_);
        }
        if (!digest_ && etag_) {
            digest_ = digest_of_tag(*etag_);
        }
    }
    linked_.reset();
    etag_.reset();
}

}  // namespace olix::inference
