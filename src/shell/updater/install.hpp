#pragma once
// Putting a downloaded program in place: the download goes to a temporary
// file beside the executable (same file system, so the final rename is
// atomic), and only a verified file is renamed over it.

#include <filesystem>
#include <string_view>

#include "common/error.hpp"

namespace olix::shell::updater {

// The file the running program was started from. Resolve it early: once an
// update has replaced that file, /proc/self/exe names the old, deleted one.
Result<std::filesystem::path> running_executable();

// A temporary file beside an executable; removed again unless installed.
class StagedFile {
public:
    static Result<StagedFile> beside(const std::filesystem::path& executable);

    StagedFile(StagedFile&& other) noexcept;
    StagedFile& operator=(StagedFile&& other) noexcept;
    ~StagedFile();

    const std::filesystem::path& path() const { return path_; }

    Result<> write(std::string_view bytes);
    // Flushes the content to the disk.
    Result<> sync();
    // Makes the file executable (0755) and renames it over `executable`, then
    // flushes the directory; the staged file is gone afterwards.
    Result<> install_over(const std::filesystem::path& executable);

private:
    StagedFile(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
    void discard();

    int fd_ = -1;
    std::filesystem::path path_;
};

}  // namespace olix::shell::updater
