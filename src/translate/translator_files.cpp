#include "translate/translator_files.hpp"

#include <limits>
#include <system_error>

#include <nlohmann/json.hpp>

#include "common/file.hpp"
#include "common/log.hpp"
#include "common/private_dir.hpp"
#include "common/text.hpp"
#include "common/try.hpp"
#include "inference/download.hpp"

namespace olix::translate {

namespace {

// Removes a file too short to be whole. A removal that fails is ignored: the
// file then stays and is used as it is.
void remove_if_corrupt(const std::filesystem::path& path, std::string_view local) {
    std::error_code error;
    if (!std::filesystem::exists(path, error)) {
        return;
    }
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (error || size >= min_model_file_bytes) {
        return;
    }
    if (log::enabled(log::Level::Warn)) {
        log::warn(log::target_translate, "  Removing corrupt " + std::string(local));
    }
    std::filesystem::remove(path, error);
}

// The model's text files (its configuration, its vocabulary) run to megabytes.
constexpr std::size_t model_text_bytes = std::size_t{64} << 20;

Result<std::string> read_text_file(const std::filesystem::path& path) {
    auto bytes = read_file(path, model_text_bytes);
    if (!bytes) {
        return fail("cannot open " + path.string() + ": " + bytes.error().message());
    }
    if (!is_valid_utf8(*bytes)) {
        return fail(path.string() + " is not valid UTF-8");
    }
    return bytes;
}

}  // namespace

std::string TranslatorSource::download_base() const {
    return hub_url + owner + "/m2m100_418M/resolve/main";
}

std::optional<std::string> TranslatorSource::pin_of(std::string_view local) const {
    if (const auto found = sha256.find(local); found != sha256.end()) {
        return found->second;
    }
    return std::nullopt;
}

Result<> ensure_translator_files(const std::filesystem::path& model_dir,
                                 const TranslatorSource& source) {
    if (auto made = create_private_dirs(model_dir); !made) {
        return made;
    }
    const std::string base = source.download_base();
    https::TransferOptions options;
    options.what = "model files";
    options.ca_file = source.ca_file;
    options.connect_timeout_seconds = source.timeout_seconds;
    options.low_speed_seconds = source.timeout_seconds;
    for (const TranslatorFile& file : translator_files) {
        const std::filesystem::path path = model_dir / file.local;
        remove_if_corrupt(path, file.local);
        std::error_code error;
        if (std::filesystem::exists(path, error) || error) {
            continue;
        }
        if (log::enabled(log::Level::Info)) {
            log::info(log::target_translate,
                      "  Downloading M2M100: " + std::string(file.remote) + "...");
        }
        auto fetched = inference::download_file(base + "/" + std::string(file.remote), path,
                                                options, source.pin_of(file.local));
        if (!fetched) {
            return fetched;
        }
    }
    return {};
}

Result<std::int64_t> parse_decoder_start_id(std::string_view text) {
    nlohmann::json document;
    try {
        document = nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception& error) {
        return fail(error.what());
    }
    if (!document.is_object()) {
        return default_decoder_start_id;
    }
    const auto found = document.find("eos_token_id");
    if (found == document.end()) {
        return default_decoder_start_id;
    }
    if (found->is_number_unsigned()) {
        const auto value = found->get<std::uint64_t>();
        if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return default_decoder_start_id;
        }
        return static_cast<std::int64_t>(value);
    }
    if (found->is_number_integer()) {
        return found->get<std::int64_t>();
    }
    return default_decoder_start_id;
}

Result<std::int64_t> read_decoder_start_id(const std::filesystem::path& model_dir) {
    OLIX_TRY_AS(const std::string text, read_text_file(model_dir / "config.json"));
    return parse_decoder_start_id(text);
}

}  // namespace olix::translate
