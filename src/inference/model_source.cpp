#include "inference/model_source.hpp"

#include <cctype>

#include <nlohmann/json.hpp>

#include "common/log.hpp"
#include "common/settings_file.hpp"
#include "common/try.hpp"
#include "inference/ort_runtime.hpp"

namespace olix::inference {

namespace {

constexpr long longest_timeout_seconds = 3600;

bool is_sha256_hex(const std::string& text) {
    if (text.size() != 64) {
        return false;
    }
    for (const char c : text) {
        if (!std::isxdigit(static_cast<unsigned char>(c)) ||
            std::isupper(static_cast<unsigned char>(c))) {
            return false;
        }
    }
    return true;
}

Result<std::string> text_field(const nlohmann::json& file, const char* key, std::string value) {
    const auto found = file.find(key);
    if (found == file.end() || found->is_null()) {
        return value;
    }
    if (!found->is_string()) {
        return fail(std::string("`") + key + "` is not a text");
    }
    return found->get<std::string>();
}

}  // namespace

std::string ModelSource::url_of(std::string_view file) const {
    return base_url + "/" + std::string(file);
}

bool ModelSource::is_speech_hub() const {
    return base_url == SPEECH_HUB_URL;
}

std::optional<std::string> ModelSource::pin_of(std::string_view file) const {
    if (const auto found = sha256.find(file); found != sha256.end()) {
        return found->second;
    }
    return std::nullopt;
}

ModelSource built_in_model_source() {
    ModelSource source;
    // The public hub's export of the speech model, which serves its four files
    // under these names. The runtime library and the gate model come with the
    // program instead; a mirror named in models.json may serve all six.
    source.base_url = std::string(SPEECH_HUB_URL);
    // The library is code we load into the process: it is always pinned.
    source.sha256.emplace(ort::ORT_LIBRARY_FILE, ort::ORT_LIBRARY_SHA256);
    source.sha256.emplace("silero_vad_v4.onnx",
                          "a35ebf52fd3ce5f1469b2a36158dba761bc47b973ea3382b3186ca15b1f5af28");
    return source;
}

Result<ModelSource> apply_model_override(ModelSource base, std::string_view file_text) {
    const nlohmann::json file = nlohmann::json::parse(file_text, nullptr, false);
    if (file.is_discarded() || !file.is_object()) {
        return fail("not a JSON object");
    }
    OLIX_TRY_AS(std::string base_url, text_field(file, "base_url", base.base_url));
    OLIX_TRY_AS(std::string ca_file, text_field(file, "ca_file", base.ca_file));
    base.base_url = std::move(base_url);
    base.ca_file = std::move(ca_file);
    if (const auto timeout = file.find("timeout_seconds");
        timeout != file.end() && !timeout->is_null()) {
        if (!timeout->is_number_integer() || timeout->get<long long>() < 1 ||
            timeout->get<long long>() > longest_timeout_seconds) {
            return fail("`timeout_seconds` is not a whole number of seconds from 1 to " +
                        std::to_string(longest_timeout_seconds));
        }
        base.timeout_seconds = timeout->get<long>();
    }
    if (const auto pins = file.find("sha256"); pins != file.end() && !pins->is_null()) {
        if (!pins->is_object()) {
            return fail("`sha256` is not an object");
        }
        for (const auto& [name, pin] : pins->items()) {
            if (!pin.is_string() || !is_sha256_hex(pin.get<std::string>())) {
                return fail("`sha256." + name + "` is not 64 lower-case hex digits");
            }
            base.sha256.insert_or_assign(name, pin.get<std::string>());
        }
    }
    return base;
}

ModelSource load_model_source(const std::filesystem::path& file) {
    return load_settings_file(file, built_in_model_source(), apply_model_override,
                              log::target_speech, "the built-in model source stays");
}

}  // namespace olix::inference
