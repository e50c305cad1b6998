// The language of a text, for the page. Runs on the main thread: detection is
// quick and takes no lock but the short one around the remembered language.

#include "app/commands.hpp"
#include "app/records.hpp"
#include "common/try.hpp"
#include "translate/source_language.hpp"

namespace olix::commands {

Reply detect_lang(shell::App&, const shell::Args& args) {
    OLIX_TRY_AS(const std::string text, args.required<std::string>("text"));
    translate::SourceLanguage source = translate::detect_source_language(text);
    return to_json(DetectResult{std::move(source.lang), source.confidence, source.detect_ms});
}

}  // namespace olix::commands
