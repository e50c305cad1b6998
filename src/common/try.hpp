#pragma once
// Steps of a pipeline that can fail, one per line. Each step evaluates a
// Result; on failure the enclosing function returns that error at once, with
// an outer message put before it where one is given; on success it goes on.
//
//   OLIX_TRY(write_header(out));                          // drops a value, if any
//   OLIX_TRY(check(status), "model cannot be read");      // "model cannot be read: ..."
//   OLIX_TRY_AS(Session encoder, create_session(file), "encoder");
//
// g++ 12's std::expected has no and_then, and a chain of lambdas would hide
// the steps this is meant to show.

#include <expected>
#include <string>
#include <utility>

#include "common/error.hpp"

namespace olix::detail {

template <class R>
std::unexpected<Error> take_error(R& result) {
    return std::unexpected(std::move(result.error()));
}

template <class R>
std::unexpected<Error> take_error(R& result, std::string outer) {
    return std::unexpected(std::move(result.error()).context(std::move(outer)));
}

}  // namespace olix::detail

#define OLIX_TRY_CONCAT_(a, b) a##b
#define OLIX_TRY_NAME_(line) OLIX_TRY_CONCAT_(olix_try_result_, line)

#define OLIX_TRY(expr, ...)                                                                 \
    do {                                                                                    \
        if (auto olix_try_result_ = (expr); !olix_try_result_) {                            \
            return ::olix::detail::take_error(olix_try_result_ __VA_OPT__(, ) __VA_ARGS__); \
        }                                                                                   \
    } while (false)

#define OLIX_TRY_AS(decl, expr, ...) \
    OLIX_TRY_AS_(OLIX_TRY_NAME_(__LINE__), decl, expr __VA_OPT__(, ) __VA_ARGS__)

#define OLIX_TRY_AS_(tmp, decl, expr, ...)                                 \
    auto tmp = (expr);                                                     \
    if (!tmp) {                                                            \
        return ::olix::detail::take_error(tmp __VA_OPT__(, ) __VA_ARGS__); \
    }                                                                      \
    decl = std::move(*tmp)
