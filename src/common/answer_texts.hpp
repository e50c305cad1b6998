#pragma once
// Pieces of answers that the page reads to tell what happened. The page
// keeps the same texts in ui/answerTexts.js; a page test reads this
// file and checks that the two agree.

#include <string_view>

namespace olix::answer_texts {

// A recording or listener whose microphone was lost: this, then why.
inline constexpr std::string_view stream_error = "Stream error: ";
// init_status once the preparation has ended without a model it needed:
// this, then why.
inline constexpr std::string_view failed = "failed: ";
// init_status once every model the preparation prepares has loaded.
inline constexpr std::string_view ready = "ready";
// A shortcut register refused because another program holds the keys: the
// page tries it again until it is free.
inline constexpr std::string_view shortcut_taken = " is taken by another program";

}  // namespace olix::answer_texts
