#pragma once
// The user's optional settings files: a built-in value, which a JSON file can
// change; a file that cannot be read or used is logged and the built-in kept.

#include <filesystem>
#include <string>
#include <string_view>

#include "common/error.hpp"
#include "common/file.hpp"
#include "common/log.hpp"

namespace olix {

// `apply(built_in, text)` gives the value the file's text makes, or why not.
// `kept` ends the log line ("the built-in model source stays").
template <class T, class Apply>
T load_settings_file(const std::filesystem::path& file, T built_in, Apply&& apply,
                     std::string_view target, std::string_view kept) {
    std::error_code missing;
    if (!std::filesystem::exists(file, missing)) {
        return built_in;
    }
    auto text = read_file(file);
    Result<T> applied = text ? apply(built_in, *text) : fail("cannot open it");
    if (!applied) {
        log::warn(target, "ignoring " + file.string() + ": " + applied.error().message() + "; " +
                              std::string(kept));
        return built_in;
    }
    return std::move(*applied);
}

}  // namespace olix
