#pragma once
// The translator's settings in the user's models.json, beside the speech
// model server's: "translator_hub_url" (HTTPS, ending in "/"),
// "translator_owner", and "preloadTranslator" (load the translator during
// start-up rather than on the first translation). The trust root and the
// digests come from the model source ("sha256" keys "m2m100/<file>").

#include <filesystem>
#include <string_view>

#include "common/error.hpp"
#include "inference/model_source.hpp"
#include "translate/translator_files.hpp"

namespace olix::translate {

struct TranslatorSettings {
    TranslatorSource source;
    bool preload = false;
};

// The built-in settings with the model source's trust root and digests.
TranslatorSettings built_in_translator_settings(const inference::ModelSource& models);

// `base` with what the file's text sets; a value of the wrong kind fails.
Result<TranslatorSettings> apply_translator_override(TranslatorSettings base,
                                                     std::string_view file_text);

// The built-in settings with `file` applied when it exists; a file that cannot
// be used is logged and the built-in settings kept.
TranslatorSettings load_translator_settings(const std::filesystem::path& file,
                                            const inference::ModelSource& models);

}  // namespace olix::translate
