#pragma once
// A file's whole content, read or written at once.

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>

namespace olix::testing_support {

inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Makes the folders above it first.
inline void write_file(const std::filesystem::path& path, const std::string& content) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

// Every name under `dir` with what it is: a file's size and a digest of its
// bytes, a link's target, a folder; the same before and after when nothing
// was written there.
inline std::map<std::string, std::string> folder_snapshot(const std::filesystem::path& dir) {
    std::map<std::string, std::string> seen;
    std::error_code error;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir, error)) {
        const std::string name = entry.path().lexically_relative(dir).string();
        if (entry.is_symlink(error)) {
            seen[name] = "link to " + std::filesystem::read_symlink(entry.path(), error).string();
        } else if (entry.is_directory(error)) {
            seen[name] = "folder";
        } else {
            const std::string bytes = read_file(entry.path());
            seen[name] = "file of " + std::to_string(bytes.size()) + " bytes, digest " +
                         std::to_string(std::hash<std::string>{}(bytes));
        }
    }
    return seen;
}

}  // namespace olix::testing_support
