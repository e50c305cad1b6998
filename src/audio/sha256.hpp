#pragma once
// SHA-256 digests of files, for the pinned libraries and models.

#include <string>

#include "common/error.hpp"

namespace olix::audio {

// Lower-case hex digest of everything readable from an open descriptor,
// read from its current position to the end.
Result<std::string> sha256_hex_of_fd(int fd);

}  // namespace olix::audio
