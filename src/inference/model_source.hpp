#pragma once
// Where the model files and the runtime library come from, and the digests
// they must have: the built-in source, which an optional user file can point
// elsewhere.
//
// $XDG_CONFIG_HOME/<identifier>/models.json: {"base_url", "ca_file",
// "sha256": {"<file name>": "<hex>"}, "timeout_seconds"}, each optional.
// "ca_file" adds a trust root (PEM) for the transfers; a pin given there
// replaces the built-in one, for the download and, for the runtime library,
// for its load as well. "timeout_seconds" ends a download whose server does
// not connect, or stalls, for that long (30 s when not given).

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "common/error.hpp"

namespace olix::inference {

struct ModelSource {
    std::string base_url;  // MODEL_BASE_URL: a file's URL is base_url + "/" + its name
    std::string ca_file;
    std::map<std::string, std::string, std::less<>> sha256;
    long timeout_seconds = 30;

    std::string url_of(std::string_view file) const;
    // Whether the files come from the public hub's export of the speech
    // model, which serves that model's files and nothing else.
    bool is_speech_hub() const;
    std::optional<std::string> pin_of(std::string_view file) const;
};

// The public hub's export of the speech model: the built-in source's base.
inline constexpr std::string_view SPEECH_HUB_URL =
    "https://huggingface.co/istupakov/parakeet-tdt-0.6b-v3-onnx/resolve/main";

ModelSource built_in_model_source();

// `base` with what the file's text sets.
Result<ModelSource> apply_model_override(ModelSource base, std::string_view file_text);

// The built-in source with `file` applied when it exists; a file that cannot
// be read or used is logged and the built-in source kept.
ModelSource load_model_source(const std::filesystem::path& file);

}  // namespace olix::inference
