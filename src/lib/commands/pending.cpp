// Commands whose speech and translation sides are not part of this
// build yet. Each still takes and checks its arguments, then answers an error
// that names it.

#include <cstdint>

#include "lib/commands.hpp"

namespace olix::commands {

namespace {

Reply not_available(std::string_view command) {
    return fail("`" + std::string(command) + "` is not available in this build yet");
}

template <class Type>
Result<> check_one(const shell::Args& args, std::string_view key) {
    auto value = args.optional<Type>(key);
    if (!value) {
        return std::unexpected(std::move(value.error()));
    }
    return {};
}

// Checks each key as the type at its position; the first refusal wins.
template <class... Types, class... Keys>
Result<> check(const shell::Args& args, Keys... keys) {
    Result<> outcome;
    ((outcome = outcome ? check_one<Types>(args, keys) : outcome), ...);
    return outcome;
}

}  // namespace

Reply detect_lang(shell::App&, const shell::Args& args) {
    if (auto text = args.required<std::string>("text"); !text) {
        return std::unexpected(std::move(text.error()));
    }
    return not_available("detect_lang");
}

Reply translate_text(shell::App&, const shell::Args& args) {
    if (auto text = args.required<std::string>("text"); !text) {
        return std::unexpected(std::move(text.error()));
    }
    auto checked =
        check<std::string, double, std::uint64_t, std::uint64_t, std::vector<std::string>>(
            args, "lang", "confidence", "samples", "transcribeMs", "targets");
    if (!checked) {
        return std::unexpected(std::move(checked.error()));
    }
    return not_available("translate_text");
}

Reply start_recording(shell::App&, const shell::Args& args) {
    if (auto checked = check<std::string>(args, "model"); !checked) {
        return std::unexpected(std::move(checked.error()));
    }
    return not_available("start_recording");
}

Reply stop_recording(shell::App&, const shell::Args&) {
    return not_available("stop_recording");
}
Reply start_listener(shell::App&, const shell::Args&) {
    return not_available("start_listener");
}
Reply stop_listener(shell::App&, const shell::Args&) {
    return not_available("stop_listener");
}
Reply listener_status(shell::App&, const shell::Args&) {
    return not_available("listener_status");
}
Reply poll_speech(shell::App&, const shell::Args&) {
    return not_available("poll_speech");
}

Reply grab_transcribe(shell::App&, const shell::Args& args) {
    if (auto checked = check<float>(args, "seconds"); !checked) {
        return std::unexpected(std::move(checked.error()));
    }
    return not_available("grab_transcribe");
}

Reply grab_new_transcribe(shell::App&, const shell::Args&) {
    return not_available("grab_new_transcribe");
}

}  // namespace olix::commands
