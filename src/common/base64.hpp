#pragma once
// Standard base64 (RFC 4648 section 4, with padding): pictures, recordings
// and update signatures travel as this text.

#include <string>
#include <string_view>

#include "common/error.hpp"

namespace olix {

// The text of `bytes`, padded and on one line.
std::string to_base64(std::string_view bytes);

// The bytes that `text` stands for. Blanks and line breaks are skipped;
// any other character outside the alphabet, or missing padding, is refused.
Result<std::string> from_base64(std::string_view text);

}  // namespace olix
