#pragma once
// Hands the allocator's free pages back to the system once the page has been
// quiet for a while. The start-up and every burst of calls leave freed blocks
// between live ones, which the allocator keeps for the life of the process; a
// trim after the burst returns them. Nothing runs while nothing happens.

#include <chrono>

namespace olix::shell {

class QuietTrim {
public:
    explicit QuietTrim(std::chrono::milliseconds quiet);
    ~QuietTrim();
    QuietTrim(const QuietTrim&) = delete;
    QuietTrim& operator=(const QuietTrim&) = delete;

    // Something happened: the trim waits for `quiet` after the last of these.
    // Main thread.
    void touch();

private:
    static int on_due(void* self);
    void arm(std::chrono::milliseconds after);

    std::chrono::milliseconds quiet_;
    std::chrono::steady_clock::time_point last_{};
    unsigned source_ = 0;
};

}  // namespace olix::shell
