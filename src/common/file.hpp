#pragma once
// Reading a whole file into memory.

#include <cstddef>
#include <filesystem>
#include <string>

#include "common/error.hpp"

namespace olix {

// What a settings file or another small file of the user may hold.
inline constexpr std::size_t small_file_bytes = std::size_t{1} << 20;

// The whole content of `file`, which must be a regular file of at most `most`
// bytes: a FIFO or a device (a link to /dev/zero, say) would hold the caller
// or fill its memory. The error is the system's own reason, from opening or
// from reading it ("No such file or directory (os error 2)"), or says which
// of the two it is not.
Result<std::string> read_file(const std::filesystem::path& file,
                              std::size_t most = small_file_bytes);

// The same for a text file: content that is not valid UTF-8 fails with
// "stream did not contain valid UTF-8".
Result<std::string> read_utf8_file(const std::filesystem::path& file,
                                   std::size_t most = small_file_bytes);

}  // namespace olix
