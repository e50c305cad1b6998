#include "translate/translator_settings.hpp"

#include <nlohmann/json.hpp>

#include "common/log.hpp"
#include "common/settings_file.hpp"

namespace olix::translate {

namespace {

constexpr std::string_view pin_prefix = "m2m100/";

// The owner becomes part of a URL path: one plain segment only.
bool is_plain_segment(std::string_view text) {
    if (text.empty() || text == "." || text == "..") {
        return false;
    }
    for (const char c : text) {
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                             (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
        if (!allowed) {
            return false;
        }
    }
    return true;
}

bool is_hub_url(std::string_view text) {
    return text.starts_with("https://") && text.size() > 9 && text.ends_with("/");
}

}  // namespace

TranslatorSettings built_in_translator_settings(const inference::ModelSource& models) {
    TranslatorSettings settings;
    settings.source.ca_file = models.ca_file;
    settings.source.timeout_seconds = models.timeout_seconds;
    for (const auto& [name, pin] : models.sha256) {
        if (name.starts_with(pin_prefix)) {
            settings.source.sha256.insert_or_assign(name.substr(pin_prefix.size()), pin);
        }
    }
    return settings;
}

Result<TranslatorSettings> apply_translator_override(TranslatorSettings base,
                                                     std::string_view file_text) {
    const nlohmann::json file = nlohmann::json::parse(file_text, nullptr, false);
    if (file.is_discarded() || !file.is_object()) {
        return fail("not a JSON object");
    }
    if (const auto hub = file.find("translator_hub_url"); hub != file.end() && !hub->is_null()) {
        if (!hub->is_string() || !is_hub_url(hub->get_ref<const std::string&>())) {
            return fail("`translator_hub_url` is not an https:// address ending in /");
        }
        base.source.hub_url = hub->get<std::string>();
    }
    if (const auto owner = file.find("translator_owner");
        owner != file.end() && !owner->is_null()) {
        if (!owner->is_string() || !is_plain_segment(owner->get_ref<const std::string&>())) {
            return fail("`translator_owner` is not a plain name");
        }
        base.source.owner = owner->get<std::string>();
    }
    if (const auto preload = file.find("preloadTranslator");
        preload != file.end() && !preload->is_null()) {
        if (!preload->is_boolean()) {
            return fail("`preloadTranslator` is not true or false");
        }
        base.preload = preload->get<bool>();
    }
    return base;
}

TranslatorSettings load_translator_settings(const std::filesystem::path& file,
                                            const inference::ModelSource& models) {
    return load_settings_file(file, built_in_translator_settings(models), apply_translator_override,
                              log::target_translate, "the built-in translator settings stay");
}

}  // namespace olix::translate
