#pragma once
// One Olix per user, display and data directory: two would each take every
// copy into the same history, and show two tray icons. The first to start
// holds a socket in the abstract namespace named after the three; a later
// start finds the name taken, asks the holder to show its strip and ends.
// The name goes with the process however it ends, and with an exec (a
// restart), since the socket is closed on exec.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.hpp"

namespace olix::shell {

// The name for this user, display and data directory. The display's screen
// number is left out (":1.0" is ":1"), and so is a "unix" host.
std::string instance_name(std::string_view identifier, unsigned uid, std::string_view display,
                          const std::filesystem::path& data_dir);

class InstanceLock {
public:
    // Holds `name` for this process; null when another process holds it. An
    // error when no socket can be made at all.
    static Result<std::unique_ptr<InstanceLock>> take(const std::string& name);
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
        std::string received;
    };

private:
    friend struct InstanceWatch;

    explicit InstanceLock(int fd) : fd_(fd) {}
    void forget(Request* request);

    int fd_;
    unsigned source_ = 0;
    std::function<void()> show_;
    std::vector<std::unique_ptr<Request>> requests_;
};

// Asks the process that holds `name` to show its strip, and waits a few
// seconds at most for it to say it did.
Result<> ask_to_show(const std::string& name);

}  // namespace olix::shell
