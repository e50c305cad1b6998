#pragma once
// The user's optional settings files: a built-in value, which a JSON file can
// change; a file that cannot be read or used is logged and the built-in kept.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "common/error.hpp"
#include "common/file.hpp"
#include "common/log.hpp"

namespace olix {

// What a settings file gave, and the log line for a file that was ignored.
template <class T>
struct ReadSettings {
    T value;
    std::optional<std::string> problem;
};

// `apply(built_in, text)` gives the value the file's text makes, or why not.
// `kept` ends the problem's line ("the built-in model source stays"). For a
// file read before the logger exists: the caller logs the problem later.
template <class T, class Apply>
ReadSettings<T> read_settings_file(const std::filesystem::path& file, T built_in, Apply&& apply,
                                   std::string_view kept) {
    std::error_code missing;
    if (!std::filesystem::exists(file, missing)) {
        return {std::move(built_in), std::nullopt};
    }
    auto text = read_file(file);
    Result<T> applied =
        text ? apply(built_in, *text)
             : with_context(Result<T>(std::unexpected(text.error())), "cannot read it");
    if (!applied) {
        return {std::move(built_in), "ignoring " + file.string() + ": " +
                                         applied.error().message() + "; " + std::string(kept)};
    }
    return {std::move(*applied), std::nullopt};
}

// The same, logging the problem at once as a warning under `target`.
template <class T, class Apply>
T load_settings_file(const std::filesystem::path& file, T built_in, Apply&& apply,
                     std::string_view target, std::string_view kept) {
    ReadSettings<T> read =
        read_settings_file(file, std::move(built_in), std::forward<Apply>(apply), kept);
    if (read.problem) {
        log::warn(target, *read.problem);
    }
    return std::move(read.value);
}

}  // namespace olix
