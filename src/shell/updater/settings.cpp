#include "shell/updater/settings.hpp"

#include <nlohmann/json.hpp>

#include "common/log.hpp"
#include "common/settings_file.hpp"
#include "common/try.hpp"
#include "shell/paths.hpp"

namespace olix::shell::updater {

UpdaterSettings compiled_settings(const UpdaterConfig& config) {
    return {config.endpoints.empty() ? std::string() : config.endpoints.front(), config.pubkey,
            std::string()};
}

Result<std::filesystem::path> override_path(std::string_view identifier) {
    OLIX_TRY_AS(const std::filesystem::path dir, app_config_dir(identifier));
    return dir / "updater.json";
}

Result<UpdaterSettings> apply_override(UpdaterSettings base, std::string_view file_text) {
    const nlohmann::json file = nlohmann::json::parse(file_text, nullptr, false);
    if (file.is_discarded() || !file.is_object()) {
        return fail("not a JSON object");
    }
    for (const auto& [key, field] : {std::pair{"endpoint", &UpdaterSettings::endpoint},
                                     {"pubkey", &UpdaterSettings::pubkey},
                                     {"ca_file", &UpdaterSettings::ca_file}}) {
        const auto found = file.find(key);
        if (found == file.end() || found->is_null()) {
            continue;
        }
        if (!found->is_string()) {
            return fail(std::string("`") + key + "` is not a text");
        }
        base.*field = found->get<std::string>();
    }
    return base;
}

UpdaterSettings load_settings(const AppContext& context) {
    UpdaterSettings compiled = compiled_settings(context.updater);
    const auto path = override_path(context.identifier);
    if (!path) {
        return compiled;
    }
    return load_settings_file(*path, std::move(compiled), apply_override, log::target_app,
                              "the built-in update settings stay");
}

}  // namespace olix::shell::updater
