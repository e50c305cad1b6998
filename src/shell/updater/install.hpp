#pragma once
// Putting a downloaded program in place: the download goes to a file beside
// the executable (same file system, so the final rename is atomic), and only a
// verified file is renamed over it. Until then the file has no name where the
// file system allows that, so it goes with the process however the process
// ends; elsewhere it is named like a leftover, which a later start removes.

#include <chrono>
#include <filesystem>
#include <string_view>
#include <vector>

#include "common/error.hpp"

namespace olix::shell::updater {

// The file the running program was started from. Resolve it early: once an
// update has replaced that file, /proc/self/exe names the old, deleted one.
Result<std::filesystem::path> running_executable();

// A file beside an executable, for its next version; removed again unless installed.
class StagedFile {
public:
    static Result<StagedFile> beside(const std::filesystem::path& executable);

    StagedFile(StagedFile&& other) noexcept;
    StagedFile& operator=(StagedFile&& other) noexcept;
    ~StagedFile();

    // Where its content can be read.
    std::filesystem::path path() const;

    Result<> write(std::string_view bytes);
    // Flushes the content to the disk.
    Result<> sync();
    // Makes the file executable (0755) and renames it over `executable`, then
    // flushes the directory; the staged file is gone afterwards.
    Result<> install_over(const std::filesystem::path& executable);

private:
    StagedFile(int fd, std::filesystem::path executable, std::filesystem::path name)
        : fd_(fd), executable_(std::move(executable)), name_(std::move(name)) {}
    // The file in messages.
    std::string shown() const;
    Result<> give_name();
    void discard();

    int fd_ = -1;
    std::filesystem::path executable_;
    std::filesystem::path name_;  // empty while it has none
};

// Removes what staged files of ended processes left beside `executable`:
// those untouched for `age`, since a younger one may be a download another
// process of the same program is making. Returns what it removed.
std::vector<std::filesystem::path> remove_leftovers(const std::filesystem::path& executable,
                                                    std::chrono::seconds age);

}  // namespace olix::shell::updater
