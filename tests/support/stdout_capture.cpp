#include "stdout_capture.hpp"

#include <unistd.h>

#include <cstdio>

namespace olix::testing_support {

StdoutCapture::StdoutCapture() {
    std::fflush(stdout);
    int fds[2];
    if (::pipe(fds) != 0) {
        return;
    }
    read_end_ = fds[0];
    saved_ = ::dup(STDOUT_FILENO);
    ::dup2(fds[1], STDOUT_FILENO);
    ::close(fds[1]);
}

const std::string& StdoutCapture::finish() {
    if (saved_ < 0) {
        return text_;
    }
    std::fflush(stdout);
    ::dup2(saved_, STDOUT_FILENO);
    ::close(saved_);
    saved_ = -1;
    // Every write end is closed now, so the read stops at the end of what was written.
    char buffer[4096];
    for (ssize_t got; (got = ::read(read_end_, buffer, sizeof buffer)) > 0;) {
        text_.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(read_end_);
    read_end_ = -1;
    return text_;
}

}  // namespace olix::testing_support
