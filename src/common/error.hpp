#pragma once
// An error value that carries a chain of context messages, outermost first.
// At the command boundary it becomes one text, the messages joined by ": ".

#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace olix {

class Error {
public:
    explicit Error(std::string message) { chain_.push_back(std::move(message)); }

    // Wraps this error in an outer message: "outer: inner".
    Error context(std::string outer) && {
        chain_.insert(chain_.begin(), std::move(outer));
        return std::move(*this);
    }
    Error context(std::string outer) const& { return Error(*this).context(std::move(outer)); }

    const std::vector<std::string>& chain() const { return chain_; }
    std::string message() const;

    bool operator==(const Error&) const = default;

private:
    std::vector<std::string> chain_;
};

template <class T = void>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string message) {
    return std::unexpected<Error>(Error(std::move(message)));
}

// The display text of an error of the operating system: "message (os error N)".
Error os_error(int code);

// Adds an outer message to the error of a failed result; passes a success through.
template <class T>
Result<T> with_context(Result<T> result, std::string outer) {
    if (result) {
        return result;
    }
    return std::unexpected(std::move(result.error()).context(std::move(outer)));
}

}  // namespace olix
