#include "shell/updater/manifest.hpp"

#include <regex>

#include <nlohmann/json.hpp>

namespace olix::shell::updater {

namespace {

Result<std::optional<std::string>> optional_text(const nlohmann::json& object,
                                                 const std::string& key) {
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) {
        return std::nullopt;
    }
    if (!found->is_string()) {
        return fail("`" + key + "` is not a text");
    }
    return found->get<std::string>();
}

Result<std::string> required_text(const nlohmann::json& object, const std::string& key) {
    auto text = optional_text(object, key);
    if (!text) {
        return std::unexpected(std::move(text.error()));
    }
    if (!*text || (*text)->empty()) {
        return fail("`" + key + "` is missing");
    }
    return std::move(**text);
}

bool is_rfc3339(const std::string& text) {
    static const std::regex format(
        R"(\d{4}-\d{2}-\d{2}[Tt ]\d{2}:\d{2}:\d{2}(\.\d+)?([Zz]|[+-]\d{2}:\d{2}))");
    return std::regex_match(text, format);
}

}  // namespace

std::string_view this_platform() {
#if defined(__x86_64__)
    return "linux-x86_64";
#elif defined(__aarch64__)
    return "linux-aarch64";
#elif defined(__i386__)
    return "linux-i686";
#elif defined(__arm__)
    return "linux-armv7";
#else
#error "no update platform name for this processor"
#endif
}

Result<UpdateOffer> parse_manifest(std::string_view json_text, std::string_view platform) {
    const auto refuse = [](const Error& why) {
        return std::unexpected(why.context("invalid update manifest"));
    };
    const nlohmann::json manifest = nlohmann::json::parse(json_text, nullptr, false);
    if (manifest.is_discarded() || !manifest.is_object()) {
        return refuse(Error("not a JSON object"));
    }
    UpdateOffer offer;
    auto version = required_text(manifest, "version");
    if (!version) {
        return refuse(version.error());
    }
    offer.version = std::move(*version);
    auto notes = optional_text(manifest, "notes");
    auto date = notes ? optional_text(manifest, "pub_date") : notes;
    if (!notes || !date) {
        return refuse(!notes ? notes.error() : date.error());
    }
    if (*date && !is_rfc3339(**date)) {
        return refuse(Error("`pub_date` is not an RFC 3339 time: " + **date));
    }
    offer.notes = std::move(*notes);
    offer.date = std::move(*date);

    const auto platforms = manifest.find("platforms");
    if (platforms == manifest.end() || !platforms->is_object()) {
        return refuse(Error("`platforms` is missing"));
    }
    const auto entry = platforms->find(std::string(platform));
    if (entry == platforms->end()) {
        return refuse(Error("no package for " + std::string(platform)));
    }
    if (!entry->is_object()) {
        return refuse(Error("the entry for " + std::string(platform) + " is not an object"));
    }
    auto url = required_text(*entry, "url");
    auto signature = url ? required_text(*entry, "signature") : url;
    if (!url || !signature) {
        return refuse((!url ? url.error() : signature.error())
                          .context("the entry for " + std::string(platform)));
    }
    offer.url = std::move(*url);
    offer.signature = std::move(*signature);
    return offer;
}

}  // namespace olix::shell::updater
