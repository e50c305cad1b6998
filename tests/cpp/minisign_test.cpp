// Signature files checked with libsodium: both signed forms, every kind of
// tampering, the file forms that are refused, and the key compiled into the build.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/base64.hpp"
#include "minisign_signing.hpp"
#include "shell/updater/minisign.hpp"
#include "test_support.hpp"

namespace {

namespace updater = olix::shell::updater;
using olix::testing_support::SigningKey;
using olix::testing_support::TempHome;
using olix::testing_support::to_base64;

updater::PublicKey parsed_key(const SigningKey& key) {
    auto parsed = updater::parse_public_key(key.public_key_file());
    EXPECT_TRUE(parsed) << parsed.error().message();
    return parsed.value_or(updater::PublicKey{});
}

// The message of verifying `signature_file` with `key` over `content`; empty when valid.
std::string verdict(const SigningKey& key, const std::string& signature_file,
                    const std::string& content) {
    auto signature = updater::parse_signature(signature_file);
    if (!signature) {
        return "unparsed: " + signature.error().message();
    }
    auto valid = updater::verify(parsed_key(key), *signature, content);
    return valid ? std::string() : valid.error().message();
}

std::vector<std::string> lines_of(const std::string& file) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = file.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(file.substr(start, end - start));
    }
    return lines;
}

std::string line_of(const std::string& file, std::size_t index) {
    return lines_of(file).at(index);
}

// The signature file with its line `index` replaced.
std::string with_line(const std::string& file, std::size_t index, const std::string& line) {
    std::vector<std::string> lines = lines_of(file);
    lines.at(index) = line;
    std::string joined;
    for (const auto& each : lines) {
        joined += each + "\n";
    }
    return joined;
}

TEST(minisign, AcceptsBothFormsAndRefusesEachTampering) {
    const SigningKey key;
    const SigningKey other;
    SigningKey same_id_other_key;
    same_id_other_key.set_key_id(key.key_id());
    const std::string content = "#!/bin/sh\necho the new version\n";

    const std::string prehashed = key.sign(content, true);
    const std::string legacy = key.sign(content, false);
    // The hash signed, but the file claims the legacy form over the content itself.
    const std::string relabelled = with_line(
        prehashed, 1, to_base64("Ed" + olix::from_base64(line_of(prehashed, 1))->substr(2)));
    struct Case {
        std::string name;
        std::string signature;
        std::string content;
        std::string expected;  // empty: valid; else a part of the message
    };
    const std::vector<Case> cases = {
        {"prehashed form", prehashed, content, ""},
        {"legacy form", legacy, content, ""},
        {"empty file", key.sign("", true), "", ""},
        {"content changed, prehashed", prehashed, content + " ", "does not match the package"},
        {"content changed, legacy", legacy, "X" + content.substr(1), "does not match the package"},
        {"another key", other.sign(content), content, "was made with key"},
        {"another key under the same id", same_id_other_key.sign(content), content,
         "does not match the package"},
        {"trusted comment changed",
         with_line(prehashed, 2, "trusted comment: timestamp:1700000001\tfile:olix"), content,
         "trusted comment's signature does not match"},
        {"form relabelled", relabelled, content, "does not match the package"},
    };
    for (const Case& each : cases) {
        const std::string message = verdict(key, each.signature, each.content);
        if (each.expected.empty()) {
            EXPECT_EQ(message, "") << each.name;
        } else {
            EXPECT_NE(message.find(each.expected), std::string::npos)
                << each.name << ": " << message;
        }
    }
}

TEST(minisign, VerifiesFilesLargerThanOneReadInBothForms) {
    TempHome home;
    const SigningKey key;
    std::string content;
    for (int i = 0; content.size() < 300 * 1024; ++i) {
        content += std::to_string(i * 7919) + ",";
    }
    const auto file = home.path() / "package";
    std::ofstream(file, std::ios::binary) << content;
    for (const bool prehashed : {true, false}) {
        auto signature = updater::parse_signature(key.sign(content, prehashed));
        ASSERT_TRUE(signature);
        EXPECT_TRUE(updater::verify_file(parsed_key(key), *signature, file)) << prehashed;
        // One byte changed at the very end, past the first pieces read.
        std::string changed = content;
        changed.back() = ';';
        std::ofstream(home.path() / "changed", std::ios::binary) << changed;
        auto refused = updater::verify_file(parsed_key(key), *signature, home.path() / "changed");
        ASSERT_FALSE(refused) << prehashed;
        EXPECT_EQ(refused.error().message(), "the signature does not match the package");
    }
    auto signature = updater::parse_signature(key.sign(content));
    ASSERT_TRUE(signature);
    EXPECT_FALSE(updater::verify_file(parsed_key(key), *signature, home.path() / "missing"));
}

TEST(minisign, RefusesMalformedFilesSayingWhy) {
    const SigningKey key;
    const std::string good = key.sign("content");
    const std::string key_line = key.public_key_file().substr(key.public_key_file().find('\n') + 1);
    struct Case {
        bool public_key;  // else a signature file
        std::string text;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {true, "untrusted comment: k\nnot base64!\n", "the key line is not base64 text"},
        {true, "untrusted comment: k\n" + to_base64("Ed12345678") + "\n", "holds 10 bytes, not 42"},
        {true, "untrusted comment: k\n" + to_base64("EX" + std::string(40, 'k')) + "\n",
         "not an Ed25519 key"},
        {true, "untrusted comment: k\n" + key_line + key_line, "a comment line and one key line"},
        {true, "", "a comment line and one key line"},
        {false, good.substr(0, good.rfind('\n', good.size() - 2) + 1), "four lines, found 3"},
        {false, with_line(good, 0, "comment: x"), "not an untrusted comment"},
        {false, with_line(good, 1, to_base64("EX" + std::string(72, 's'))),
         "unknown algorithm `EX`"},
        {false, with_line(good, 1, to_base64("ED1234")), "holds 6 bytes, not 74"},
        {false, with_line(good, 2, "comment: timestamp:1"), "not a trusted comment"},
        {false, with_line(good, 3, to_base64("short")), "holds 5 bytes, not 64"},
        {false, with_line(good, 3, "%%%"), "the trusted comment's signature is not base64 text"},
    };
    for (const Case& each : cases) {
        const std::string message = each.public_key
                                        ? updater::parse_public_key(each.text).error().message()
                                        : updater::parse_signature(each.text).error().message();
        EXPECT_NE(message.find(each.expected), std::string::npos) << each.text << "\n" << message;
        EXPECT_TRUE(
            message.starts_with(each.public_key ? "invalid public key: " : "invalid signature: "))
            << message;
    }
    // Windows line ends and a missing last line end are read all the same.
    std::string crlf;
    for (const char c : good) {
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    }
    EXPECT_TRUE(updater::parse_signature(crlf));
    EXPECT_TRUE(updater::parse_signature(good.substr(0, good.size() - 1)));
}

TEST(minisign, CompiledKeyParsesAndItsIdMatchesItsComment) {
    std::ifstream in(std::filesystem::path(OLIX_SOURCE_DIR) / "olix.conf.json");
    const auto config = nlohmann::json::parse(in);
    auto file =
        olix::from_base64(config.at("/plugins/updater/pubkey"_json_pointer).get<std::string>());
    ASSERT_TRUE(file);
    auto key = updater::parse_public_key(*file);
    ASSERT_TRUE(key) << key.error().message();
    const std::string comment = file->substr(0, file->find('\n'));
    EXPECT_TRUE(comment.ends_with(" " + updater::key_id_text(key->key_id))) << comment;
}

}  // namespace
