#pragma once
// This process's standard output caught in a pipe until finish().

#include <string>

namespace olix::testing_support {

class StdoutCapture {
public:
    StdoutCapture();
    ~StdoutCapture() { finish(); }
    StdoutCapture(const StdoutCapture&) = delete;
    StdoutCapture& operator=(const StdoutCapture&) = delete;

    // Gives standard output back and answers what was written to it; again
    // the same text when called once more.
    const std::string& finish();

private:
    int read_end_ = -1;
    int saved_ = -1;
    std::string text_;
};

}  // namespace olix::testing_support
