#include "shell/updater/release.hpp"

#include <vector>

#include "common/try.hpp"
#include "shell/updater/version.hpp"

namespace olix::shell::updater {

namespace {

constexpr std::string_view product = "olix";

std::vector<std::string_view> words_of(std::string_view text) {
    std::vector<std::string_view> words;
    while (true) {
        const auto end = text.find(' ');
        words.push_back(text.substr(0, end));
        if (end == std::string_view::npos) {
            return words;
        }
        text.remove_prefix(end + 1);
    }
}

}  // namespace

Result<SignedRelease> parse_release_comment(std::string_view comment) {
    const auto refuse = [comment](const std::string& why) {
        return fail("the signature's trusted comment `" + shown(comment) +
                    "` does not name a release: " + why);
    };
    const auto words = words_of(comment);
    if (words.size() != 3 || words[0] != product || words[1].empty() || words[2].empty()) {
        return refuse("expected `" + std::string(product) + " VERSION FILE`");
    }
    if (auto version = parse_version(words[1]); !version) {
        return refuse(version.error().message());
    }
    return SignedRelease{std::string(words[1]), std::string(words[2])};
}

std::string file_name_of(std::string_view url) {
    url = url.substr(0, url.find_first_of("?#"));
    if (const auto scheme = url.find("://"); scheme != std::string_view::npos) {
        url.remove_prefix(scheme + 3);
        const auto path = url.find('/');
        url = path == std::string_view::npos ? std::string_view() : url.substr(path);
    }
    return std::string(url.substr(url.rfind('/') + 1));  // npos + 1: the whole text
}

Result<> check_signed_release(const PublicKey& key, const Signature& signature,
                              const UpdateOffer& offer, std::string_view current_version) {
    OLIX_TRY(verify_trusted_comment(key, signature));
    OLIX_TRY_AS(const SignedRelease release, parse_release_comment(signature.trusted_comment));
    if (release.version != offer.version) {
        return fail("the package is signed as version " + shown(release.version) +
                    ", not as the offered " + shown(offer.version));
    }
    OLIX_TRY_AS(const bool newer, is_newer(release.version, current_version));
    if (!newer) {
        return fail("the package is signed as version " + release.version +
                    ", which is not newer than the running " + std::string(current_version));
    }
    const std::string offered_file = file_name_of(offer.url);
    if (release.file != offered_file) {
        return fail("the package is signed as file " + shown(release.file) +
                    ", not as the offered " +
                    (offered_file.empty() ? "address " + shown(offer.url) + ", which names none"
                                          : shown(offered_file)));
    }
    return {};
}

}  // namespace olix::shell::updater
