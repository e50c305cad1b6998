// The page's own settings from the user's links.json: which metadata bases
// are taken, the origin the page's policy then allows, and what a file that
// cannot be used leaves (nothing: copied links go without metadata).

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "shell/csp.hpp"
#include "shell/page_settings.hpp"
#include "test_support.hpp"

namespace {

namespace shell = olix::shell;

TEST(page_settings, TakesHttpsBasesAndHttpOnlyOnThisMachine) {
    struct Case {
        std::string file;
        std::string base;    // empty: off, or refused
        std::string origin;  // when refused: part of the refusal's text
    };
    const std::vector<Case> cases{
        {R"({})", "", ""},
        {R"({"metadata_base": null})", "", ""},
        {R"({"metadata_base": ""})", "", ""},
        {R"({"metadata_base": "https://meta.example"})", "https://meta.example",
         "https://meta.example"},
        {R"({"metadata_base": "HTTPS://Meta.Example:8443/api/v1//"})",
         "HTTPS://Meta.Example:8443/api/v1", "https://meta.example:8443"},
        {R"({"metadata_base": "http://127.0.0.1:4100/meta"})", "http://127.0.0.1:4100/meta",
         "http://127.0.0.1:4100"},
        {R"({"metadata_base": "http://127.8.9.10"})", "http://127.8.9.10", "http://127.8.9.10"},
        {R"({"metadata_base": "http://localhost:81"})", "http://localhost:81",
         "http://localhost:81"},
        {R"({"metadata_base": "http://[::1]:81/x"})", "http://[::1]:81/x", "http://[::1]:81"},
        {R"({"metadata_base": "http://meta.example"})", "", "must be https"},
        {R"({"metadata_base": "http://10.0.0.1"})", "", "must be https"},
        {R"({"metadata_base": "ftp://meta.example"})", "", "not an http(s) URL"},
        {R"({"metadata_base": "meta.example/api"})", "", "not a URL"},
        {R"({"metadata_base": "https://user:pw@meta.example"})", "", "no user"},
        {R"({"metadata_base": "https://meta.example/?q=1"})", "", "no user, query"},
        {R"({"metadata_base": "https://meta.example/#top"})", "", "fragment"},
        {R"({"metadata_base": 5})", "", "not a text"},
        {R"(["https://meta.example"])", "", "not a JSON object"},
    };
    for (const Case& c : cases) {
        const auto applied = shell::apply_link_settings({}, c.file);
        const bool taken = !c.base.empty() || c.origin.empty();
        if (taken) {
            ASSERT_TRUE(applied) << c.file << ": " << applied.error().message();
            EXPECT_EQ(applied->link_metadata_base, c.base) << c.file;
            EXPECT_EQ(applied->link_metadata_origin, c.origin) << c.file;
        } else {
            ASSERT_FALSE(applied) << c.file;
            EXPECT_NE(applied.error().message().find(c.origin), std::string::npos)
                << c.file << ": " << applied.error().message();
        }
    }
}

TEST(page_settings, AFileThatCannotBeUsedLeavesLinksWithoutMetadata) {
    const olix::testing_support::TempHome home;
    const auto file = home.path() / "links.json";
    const auto missing = shell::load_page_settings(file);
    EXPECT_EQ(missing.value.link_metadata_base, "");
    EXPECT_EQ(missing.problem, std::nullopt);
    std::ofstream(file) << R"({"metadata_base": "http://meta.example"})";
    const auto refused = shell::load_page_settings(file);
    EXPECT_EQ(refused.value.link_metadata_base, "");
    EXPECT_EQ(refused.problem, "ignoring " + file.string() +
                                   ": `metadata_base` must be https; plain http only on this "
                                   "machine; copied links are stored without metadata");
    std::ofstream(file) << R"({"metadata_base": "https://meta.example/</script>"})";
    const auto read = shell::load_page_settings(file);
    EXPECT_EQ(read.problem, std::nullopt);
    const shell::PageSettings taken = read.value;
    EXPECT_EQ(taken.link_metadata_base, "https://meta.example/</script>");
    // Inline in the page the value cannot end its script.
    EXPECT_EQ(
        shell::page_settings_script(taken),
        R"(window.__olixSettings = {"linkMetadataBase":"https://meta.example/\u003c/script>"};)");
}

TEST(page_settings, ThePolicyLetsThePageConnectToTheServiceOnly) {
    EXPECT_NE(shell::content_security_policy({}).find("; connect-src 'self'; "), std::string::npos);
    EXPECT_NE(shell::content_security_policy({"'sha256-x'"}, "http://127.0.0.1:4100")
                  .find("; connect-src 'self' http://127.0.0.1:4100; "),
              std::string::npos);
}

}  // namespace
