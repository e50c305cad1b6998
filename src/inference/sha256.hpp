#pragma once
// SHA-256 digests, for the pinned libraries and models: of bytes as they
// arrive, or of a whole open file.

#include <memory>
#include <string>
#include <string_view>

#include "common/error.hpp"

namespace olix::inference {

class Sha256 {
public:
    Sha256();
    Sha256(Sha256&&) noexcept;
    Sha256& operator=(Sha256&&) noexcept;
    ~Sha256();

    // False when the library could not start a digest; every later call fails.
    bool ready() const;
    Result<> update(std::string_view bytes);
    // Lower-case hex of everything given so far.
    Result<std::string> hex();

private:
    struct Context;
    std::unique_ptr<Context> context_;
};

// Lower-case hex digest of everything readable from an open descriptor,
// read from its current position to the end.
Result<std::string> sha256_hex_of_fd(int fd);

}  // namespace olix::inference
