#include "shell/updater/install.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <string>
#include <system_error>
#include <utility>

#include "common/try.hpp"
#include "shell/paths.hpp"

namespace olix::shell::updater {

namespace {

constexpr std::string_view name_letters =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t name_suffix = 6;  // as mkostemp makes them

// The error of the call that just failed; errno is read before anything else runs.
std::unexpected<Error> failed(int code, std::string_view what, const std::string& file) {
    return std::unexpected(os_error(code).context(std::string(what) + " " + file));
}

std::filesystem::path folder_of(const std::filesystem::path& executable) {
    const std::filesystem::path dir = executable.parent_path();
    return dir.empty() ? "." : dir;
}

// ".olix.update-" for /usr/bin/olix: what the staged files' names begin with.
std::string name_prefix(const std::filesystem::path& executable) {
    return "." + executable.filename().string() + ".update-";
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
    const int unnamed = ::open(folder_of(executable).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (unnamed >= 0) {
        return StagedFile(unnamed, executable, {});
    }
    // EISDIR: a kernel without unnamed files; EOPNOTSUPP: a file system without them.
    if (errno != EISDIR && errno != EOPNOTSUPP) {
        return failed(errno, "cannot write beside", executable.string());
    }
    std::string pattern =
        (folder_of(executable) / (name_prefix(executable) + std::string(name_suffix, 'X')))
            .string();
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) {
        return failed(errno, "cannot write beside", executable.string());
    }
    return StagedFile(fd, executable, pattern);
}

StagedFile::StagedFile(StagedFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      executable_(std::exchange(other.executable_, {})),
      name_(std::exchange(other.name_, {})) {}

StagedFile& StagedFile::operator=(StagedFile&& other) noexcept {
    if (this != &other) {
        discard();
        fd_ = std::exchange(other.fd_, -1);
        executable_ = std::exchange(other.executable_, {});
        name_ = std::exchange(other.name_, {});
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
    if (!name_.empty()) {
        ::unlink(name_.c_str());
        name_.clear();
    }
}

std::filesystem::path StagedFile::path() const {
    return name_.empty() ? std::filesystem::path("/proc/self/fd/" + std::to_string(fd_)) : name_;
}

std::string StagedFile::shown() const {
    return name_.empty() ? "the download beside " + executable_.string() : name_.string();
}

Result<> StagedFile::write(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return failed(errno, "cannot write", shown());
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

Result<> StagedFile::sync() {
    if (::fsync(fd_) != 0) {
        return failed(errno, "cannot flush", shown());
    }
    return {};
}

// A name beside the executable, for the rename: only a file with a name can
// replace another.
Result<> StagedFile::give_name() {
    std::random_device seed;
    std::mt19937 random(seed());
    std::uniform_int_distribution<std::size_t> letter(0, name_letters.size() - 1);
    const std::string own = "/proc/self/fd/" + std::to_string(fd_);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string suffix;
        for (std::size_t i = 0; i < name_suffix; ++i) {
            suffix += name_letters[letter(random)];
        }
        const std::filesystem::path name =
            folder_of(executable_) / (name_prefix(executable_) + suffix);
        if (::linkat(AT_FDCWD, own.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            name_ = name;
            return {};
        }
        if (errno != EEXIST) {
            return failed(errno, "cannot name", shown());
        }
    }
    return failed(EEXIST, "cannot name", shown());
}

Result<> StagedFile::install_over(const std::filesystem::path& executable) {
    if (::fchmod(fd_, 0755) != 0) {
        return failed(errno, "cannot make executable", shown());
    }
    OLIX_TRY(sync());
    if (name_.empty()) {
        OLIX_TRY(give_name());
    }
    if (::rename(name_.c_str(), executable.c_str()) != 0) {
        return failed(errno, "cannot replace", executable.string());
    }
    name_.clear();  // it is the executable now
    ::close(std::exchange(fd_, -1));
    // The rename itself lasts only once the directory is on the disk too.
    const int dir_fd = ::open(folder_of(executable).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd >= 0) {
        ::fsync(dir_fd);
        ::close(dir_fd);
    }
    return {};
}

std::vector<std::filesystem::path> remove_leftovers(const std::filesystem::path& executable,
                                                    std::chrono::seconds age) {
    const std::string prefix = name_prefix(executable);
    const auto oldest = std::chrono::system_clock::now() - age;
    std::vector<std::filesystem::path> removed;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder_of(executable), error)) {
        const std::string name = entry.path().filename().string();
        if (name.size() != prefix.size() + name_suffix || !name.starts_with(prefix)) {
            continue;
        }
        struct stat info {};
        if (::lstat(entry.path().c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
            info.st_uid != ::geteuid()) {
            continue;
        }
        const auto changed = std::chrono::system_clock::from_time_t(info.st_mtim.tv_sec);
        if (changed < oldest && ::unlink(entry.path().c_str()) == 0) {
            removed.push_back(entry.path());
        }
    }
    return removed;
}

}  // namespace olix::shell::updater
