#pragma once
// One Olix per user, display and data directory: two would each take every
// copy into the same history, and show two tray icons. The first to start
// holds a lock on a file in a folder of the data directory that only the user
// may enter, and listens on a socket beside it; a later start finds the file
// locked, asks the holder over the socket to show its strip and ends. Being
// files in that folder, the lock is the folder's however its path is written,
// and no other user can take it first. The lock goes with the process however
// it ends, and with an exec (a restart), since its descriptor is closed on
// exec; the socket file it leaves is replaced by the next holder.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.hpp"

namespace olix::shell {

// Where the lock of one display lives in a data directory.
struct InstancePlace {
    std::filesystem::path dir;  // made private to the user
    std::string name;           // the files' name, without ".lock" or ".socket"

    std::filesystem::path lock_file() const { return dir / (name + ".lock"); }
    std::filesystem::path socket_file() const { return dir / (name + ".socket"); }
};

// The place for this display in `data_dir`. The display's screen number is
// left out (":1.0" is ":1"), and so is a "unix" host.
InstancePlace instance_place(const std::filesystem::path& data_dir, std::string_view display);

class InstanceLock {
public:
    // Holds the lock at `place` for this process; null when another process
    // holds it. An error when the lock cannot be taken or served at all.
    static Result<std::unique_ptr<InstanceLock>> take(const InstancePlace& place);
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // From now on a later start's request calls `show`, on the main loop.
    // Requests come only from processes of the same user.
    void serve(std::function<void()> show);

    // A later start's connection, read as it comes.
    struct Request {
        InstanceLock* lock;
        int fd;
        unsigned source = 0;
        unsigned deadline = 0;
        std::string received;
    };

private:
    friend struct InstanceWatch;

    InstanceLock(int lock_fd, int fd) : lock_fd_(lock_fd), fd_(fd) {}
    void forget(Request* request);
    void watch();

    int lock_fd_;
    int fd_;
    unsigned source_ = 0;
    bool serving_ = false;
    std::function<void()> show_;
    std::vector<std::unique_ptr<Request>> requests_;
};

// Asks the process that holds the lock at `place` to show its strip, and
// waits a few seconds at most for it to say it did.
Result<> ask_to_show(const InstancePlace& place);

}  // namespace olix::shell
