#include "shell/updater/install.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

#include "common/try.hpp"
#include "shell/paths.hpp"

namespace olix::shell::updater {

namespace {

// The error of the call that just failed; errno is read before anything else runs.
std::unexpected<Error> failed(int code, std::string_view what, const std::filesystem::path& path) {
    return std::unexpected(os_error(code).context(std::string(what) + " " + path.string()));
}

}  // namespace

Result<std::filesystem::path> running_executable() {
    OLIX_TRY_AS(std::filesystem::path path, own_executable(),
                "cannot find the program's own executable");
    if (path.string().ends_with(" (deleted)")) {
        return fail("the program's executable " + path.string() + " was removed or replaced");
    }
    return path;
}

Result<StagedFile> StagedFile::beside(const std::filesystem::path& executable) {
    std::string pattern =
        (executable.parent_path() / ("." + executable.filename().string() + ".update-XXXXXX"))
            .string();
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) {
        return failed(errno, "cannot write beside", executable);
    }
    return StagedFile(fd, pattern);
}

StagedFile::StagedFile(StagedFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::exchange(other.path_, {})) {}

StagedFile& StagedFile::operator=(StagedFile&& other) noexcept {
    if (this != &other) {
        discard();
        fd_ = std::exchange(other.fd_, -1);
        path_ = std::exchange(other.path_, {});
    }
    return *this;
}

StagedFile::~StagedFile() {
    discard();
}

void StagedFile::discard() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!path_.empty()) {
        ::unlink(path_.c_str());
        path_.clear();
    }
}

Result<> StagedFile::write(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return failed(errno, "cannot write", path_);
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

Result<> StagedFile::sync() {
    if (::fsync(fd_) != 0) {
        return failed(errno, "cannot flush", path_);
    }
    return {};
}

Result<> StagedFile::install_over(const std::filesystem::path& executable) {
    if (::fchmod(fd_, 0755) != 0) {
        return failed(errno, "cannot make executable", path_);
    }
    OLIX_TRY(sync());
    if (::rename(path_.c_str(), executable.c_str()) != 0) {
        return failed(errno, "cannot replace", executable);
    }
    path_.clear();  // it is the executable now
    ::close(std::exchange(fd_, -1));
    // The rename itself lasts only once the directory is on the disk too.
    const std::filesystem::path dir = executable.parent_path();
    const int dir_fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd >= 0) {
        ::fsync(dir_fd);
        ::close(dir_fd);
    }
    return {};
}

}  // namespace olix::shell::updater
