#pragma once
// Another user on this machine, made for one test and removed after it: only
// a test that runs as root can make one, and acts as that user through
// setpriv. Folders and files are given to that user with chown, as if that
// user had made them.

#include <pwd.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace olix::testing_support {

class OtherUser {
public:
    OtherUser() : name_("olixother" + std::to_string(::getpid())) {
        if (::geteuid() != 0) {
            return;
        }
        // Another test may hold the user database's lock for a moment; so
        // it may when the user goes again.
        for (int attempt = 0; attempt < 20 && !made(); ++attempt) {
            const std::string command =
                "useradd -M -r -s /usr/sbin/nologin " + name_ + " >/dev/null 2>&1";
            if (std::system(command.c_str()) != 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
            }
        }
    }
    ~OtherUser() {
        if (made()) {
            const std::string command = "userdel " + name_ + " >/dev/null 2>&1";
            for (int attempt = 0; attempt < 100 && std::system(command.c_str()) != 0; ++attempt) {
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
            }
        }
    }
    OtherUser(const OtherUser&) = delete;
    OtherUser& operator=(const OtherUser&) = delete;

    // Whether there is such a user: false unless the test runs as root.
    bool made() const { return ::getpwnam(name_.c_str()) != nullptr; }
    uid_t uid() const { return ::getpwnam(name_.c_str())->pw_uid; }
    gid_t gid() const { return ::getpwnam(name_.c_str())->pw_gid; }

    // `argv` run as this user, for a Child.
    std::vector<std::string> command(const std::vector<std::string>& argv) const {
        std::vector<std::string> as = {"setpriv", "--reuid=" + std::to_string(uid()),
                                       "--regid=" + std::to_string(gid()), "--clear-groups"};
        as.insert(as.end(), argv.begin(), argv.end());
        return as;
    }

    // `path` (a link itself, not what it points to) given to this user.
    void give(const std::filesystem::path& path) const {
        (void)::lchown(path.c_str(), uid(), gid());
    }

private:
    std::string name_;
};

}  // namespace olix::testing_support
