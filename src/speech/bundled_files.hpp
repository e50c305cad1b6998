#pragma once
// The runtime library and the gate model that come with the program, so the
// gate and the listener work without a network from the first start. An
// installed program finds them under its prefix (<prefix>/bin/olix,
// <prefix>/lib/olix/, <prefix>/share/olix/); the build puts them beside the
// program it builds.

#include <filesystem>
#include <map>
#include <string>
#include <string_view>

namespace olix::speech {

// The files found, each under its name in the models directory.
using BundledFiles = std::map<std::string, std::filesystem::path, std::less<>>;

// What comes with the program in `program_dir`.
BundledFiles bundled_files_of(const std::filesystem::path& program_dir);

// What comes with the running program; none when it cannot tell where it is.
BundledFiles bundled_files();

// Whether `name` (in the models directory) is one of the files that come
// with the program, whether or not this installation has it.
bool is_bundled_file(std::string_view name);

}  // namespace olix::speech
