#include "shell/updater/manifest.hpp"

#include <array>
#include <optional>

#include <nlohmann/json.hpp>

#include "common/try.hpp"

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
    OLIX_TRY_AS(std::optional<std::string> text, optional_text(object, key));
    if (!text || text->empty()) {
        return fail("`" + key + "` is missing");
    }
    return std::move(*text);
}

// Reads a text from the front, one character at a time, never going back.
class Reader {
public:
    explicit Reader(std::string_view text) : rest_(text) {}

    bool done() const { return rest_.empty(); }

    // Skips one character when it is one of `any_of`.
    bool skip(std::string_view any_of) {
        if (rest_.empty() || any_of.find(rest_.front()) == std::string_view::npos) {
            return false;
        }
        rest_.remove_prefix(1);
        return true;
    }

    // Exactly `width` digits whose number lies in [low, high].
    std::optional<int> number(std::size_t width, int low, int high) {
        if (rest_.size() < width) {
            return std::nullopt;
        }
        int value = 0;
        for (std::size_t i = 0; i < width; ++i) {
            if (!is_digit(rest_[i])) {
                return std::nullopt;
            }
            value = value * 10 + (rest_[i] - '0');
        }
        rest_.remove_prefix(width);
        if (value < low || value > high) {
            return std::nullopt;
        }
        return value;
    }

    // One or more digits, at most `most`.
    bool digits(std::size_t most) {
        std::size_t count = 0;
        while (count < rest_.size() && count <= most && is_digit(rest_[count])) {
            ++count;
        }
        if (count == 0 || count > most) {
            return false;
        }
        rest_.remove_prefix(count);
        return true;
    }

private:
    static bool is_digit(char c) { return c >= '0' && c <= '9'; }

    std::string_view rest_;
};

int days_in_month(int year, int month) {
    static constexpr std::array<int, 12> days = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
    return month == 2 && leap ? 29 : days[static_cast<std::size_t>(month - 1)];
}

// "2024-05-01T12:00:00Z": a date, "T" (or "t" or a space), a time with up to
// nine digits of a second's fraction, and "Z" or an offset "+02:00".
bool is_rfc3339(std::string_view text) {
    Reader in(text);
    const auto year = in.number(4, 0, 9999);
    if (!year || !in.skip("-")) {
        return false;
    }
    const auto month = in.number(2, 1, 12);
    if (!month || !in.skip("-") || !in.number(2, 1, days_in_month(*year, *month))) {
        return false;
    }
    if (!in.skip("Tt ") || !in.number(2, 0, 23) || !in.skip(":") || !in.number(2, 0, 59) ||
        !in.skip(":") || !in.number(2, 0, 60)) {  // 60: a leap second
        return false;
    }
    if (in.skip(".") && !in.digits(9)) {
        return false;
    }
    if (in.skip("Zz")) {
        return in.done();
    }
    return in.skip("+-") && in.number(2, 0, 23) && in.skip(":") && in.number(2, 0, 59) && in.done();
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

std::string shown(std::string_view text) {
    constexpr std::size_t most = 40;
    if (text.size() <= most) {
        return std::string(text);
    }
    std::size_t cut = most;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) {
        --cut;  // not inside a UTF-8 sequence
    }
    return std::string(text.substr(0, cut)) + "... (" + std::to_string(text.size()) + " bytes)";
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
        return refuse(Error("`pub_date` is not an RFC 3339 time: " + shown(**date)));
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
    if (const auto size = entry->find("size"); size != entry->end() && !size->is_null()) {
        if (!size->is_number_unsigned() || size->get<std::uint64_t>() == 0) {
            return refuse(Error("`size` is not a number of bytes")
                              .context("the entry for " + std::string(platform)));
        }
        offer.size = size->get<std::uint64_t>();
    }
    return offer;
}

}  // namespace olix::shell::updater
