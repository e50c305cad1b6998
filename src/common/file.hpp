#pragma once
// Reading a whole file into memory.

#include <filesystem>
#include <string>

#include "common/error.hpp"

namespace olix {

// The whole content of `file`. The error is the system's own reason, from
// opening or from reading it: "No such file or directory (os error 2)".
Result<std::string> read_file(const std::filesystem::path& file);

// The same for a text file: content that is not valid UTF-8 fails with
// "stream did not contain valid UTF-8".
Result<std::string> read_utf8_file(const std::filesystem::path& file);

}  // namespace olix
