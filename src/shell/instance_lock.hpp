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
//
// The holder also takes a name in the abstract namespace made from the user,
// the display and the data folder's device and inode. Where the file cannot
// be locked (a read-only or full folder, a file system without locks) that
// name alone keeps Olix one; a name another user took first is no Olix of
// ours, and then only the file lock may let Olix start.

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
    // Holds the lock at `place` for this process; null when another Olix of
    // this user holds it. An error when the folder or the lock file is not the
    // user's own, or when neither the file nor the name can be had.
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

    // A listening socket for later starts, and its watch while it is served.
    struct Listener {
        int fd;
        unsigned source;
    };

    // `lock_fd` is -1 where only the abstract name keeps Olix one.
    InstanceLock(int lock_fd, const std::vector<int>& sockets);
    void forget(Request* request);
    void watch();
    void unwatch_except(int fd);

    int lock_fd_;
    std::vector<Listener> listeners_;
    bool serving_ = false;
    std::function<void()> show_;
    std::vector<std::unique_ptr<Request>> requests_;
};

// Asks the process that holds the lock at `place` to show its strip, and
// waits a few seconds at most for it to say it did. Only a process of this
// user is believed.
Result<> ask_to_show(const InstancePlace& place);

}  // namespace olix::shell
