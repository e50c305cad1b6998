// The updater: version order, the manifest and the settings file; then the
// plugin in process against a real HTTPS server on loopback with a test key
// pair (an update installed, each refusal installing nothing, one operation at
// a time). updater_process_test has the real program updating itself.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "files.hpp"
#include "http_client.hpp"
#include "log_capture.hpp"
#include "minisign_signing.hpp"
#include "shell/app.hpp"
#include "shell/updater/manifest.hpp"
#include "shell/updater/release.hpp"
#include "shell/updater/settings.hpp"
#include "shell/updater/updater_plugin.hpp"
#include "shell/updater/version.hpp"
#include "shell_harness.hpp"
#include "test_support.hpp"
#include "tls_test_server.hpp"
#include "updater_fixtures.hpp"

namespace {

using nlohmann::json;
namespace shell = olix::shell;
namespace updater = olix::shell::updater;
using namespace olix::testing_support;

std::set<std::string> names_in(const std::filesystem::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// A program of a few hundred KiB, so that it arrives in several pieces.
std::string new_program() {
    std::string program = "#!/bin/sh\necho the new version\nexit 0\n";
    for (int i = 0; program.size() < 300 * 1024; ++i) {
        program += "# " + std::to_string(i * 2654435761u) + "\n";
    }
    return program;
}

const std::string old_program = "#!/bin/sh\necho the old version\n";

TEST(updater_version, OrdersSemanticVersions) {
    struct Case {
        std::string offered;
        std::string current;
        bool newer;
    };
    const std::vector<Case> cases = {
        {"1.2.4", "1.2.3", true},
        {"1.2.3", "1.2.3", false},
        {"1.2.2", "1.2.3", false},
        {"1.10.0", "1.9.9", true},  // numbers, not text
        {"2.0.0", "1.99.99", true},
        {"0.3.10", "0.3.2", true},
        {"1.0.0", "1.0.0-rc.1", true},  // a release follows its pre-releases
        {"1.0.0-rc.1", "1.0.0", false},
        {"1.0.0-alpha.10", "1.0.0-alpha.9", true},
        {"1.0.0-beta", "1.0.0-alpha.1", true},
        {"1.0.0-alpha.1", "1.0.0-alpha", true},
        {"1.0.0-alpha", "1.0.0-1", true},           // words after numbers
        {"1.0.0+build.2", "1.0.0+build.1", false},  // build metadata does not count
        {"1.0.1+b", "1.0.0", true},
    };
    for (const Case& each : cases) {
        auto newer = updater::is_newer(each.offered, each.current);
        ASSERT_TRUE(newer) << each.offered << ": " << newer.error().message();
        EXPECT_EQ(*newer, each.newer) << each.offered << " after " << each.current;
    }
}

TEST(updater_version, RefusesTextThatIsNoVersion) {
    for (const std::string text : {"", "1.2", "1.2.3.4", "01.2.3", "1.2.x", "v1.2.3", "1.2.3-",
                                   "1.2.3-a..b", "1.2.3-01", "1.2.3+", "1.2.-3", "1.2.3 "}) {
        auto parsed = updater::parse_version(text);
        ASSERT_FALSE(parsed) << text;
        EXPECT_TRUE(parsed.error().message().starts_with("invalid version `" + text + "`: "))
            << parsed.error().message();
    }
    auto refused = updater::is_newer("1.2.3", "dev");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(),
              "the running program: invalid version `dev`: expected major.minor.patch");
}

TEST(updater_manifest, ReadsThisPlatformsEntryAndRefusesBadManifests) {
    EXPECT_EQ(updater::this_platform(), "linux-x86_64");
    const json good = manifest("1.3.0", "https://example.invalid/olix", "sig");
    auto offer = updater::parse_manifest(good.dump(), "linux-x86_64");
    ASSERT_TRUE(offer) << offer.error().message();
    EXPECT_EQ(offer->version, "1.3.0");
    EXPECT_EQ(offer->notes, "Faster cards");
    EXPECT_EQ(offer->date, "2024-05-01T12:00:00Z");
    EXPECT_EQ(offer->url, "https://example.invalid/olix");
    EXPECT_EQ(offer->signature, to_base64("sig"));
    EXPECT_EQ(offer->size, std::nullopt);
    json sized = good;
    sized["platforms"]["linux-x86_64"]["size"] = 5'000'000'000;
    EXPECT_EQ(updater::parse_manifest(sized.dump(), "linux-x86_64")->size, 5'000'000'000u);

    json bare = good;
    bare.erase("notes");
    bare.erase("pub_date");
    auto without = updater::parse_manifest(bare.dump(), "linux-x86_64");
    ASSERT_TRUE(without);
    EXPECT_EQ(without->notes, std::nullopt);
    EXPECT_EQ(without->date, std::nullopt);

    const auto changed = [&](const std::function<void(json&)>& change) {
        json copy = good;
        change(copy);
        return copy.dump();
    };
    std::vector<std::pair<std::string, std::string>> refusals = {
        {"[1]", "not a JSON object"},
        {"{", "not a JSON object"},
        {changed([](json& m) { m.erase("version"); }), "`version` is missing"},
        {changed([](json& m) { m["version"] = 13; }), "`version` is not a text"},
        {changed([](json& m) { m["pub_date"] = "yesterday"; }),
         "`pub_date` is not an RFC 3339 time: yesterday"},
        {changed([](json& m) { m["platforms"].erase("linux-x86_64"); }),
         "no package for linux-x86_64"},
        {changed([](json& m) { m.erase("platforms"); }), "`platforms` is missing"},
        {changed([](json& m) { m["platforms"]["linux-x86_64"].erase("signature"); }),
         "the entry for linux-x86_64: `signature` is missing"},
        {changed([](json& m) { m["platforms"]["linux-x86_64"]["url"] = ""; }),
         "the entry for linux-x86_64: `url` is missing"},
    };
    for (const json& size : {json("300"), json(-1), json(0), json(1.5), json::array()}) {
        refusals.emplace_back(
            changed([&](json& m) { m["platforms"]["linux-x86_64"]["size"] = size; }),
            "the entry for linux-x86_64: `size` is not a number of bytes");
    }
    for (const auto& [text, expected] : refusals) {
        auto refused = updater::parse_manifest(text, "linux-x86_64");
        ASSERT_FALSE(refused) << text;
        EXPECT_EQ(refused.error().message(), "invalid update manifest: " + expected);
    }
}

TEST(updater_manifest, TakesOnlyRfc3339Dates) {
    const auto date_read = [](const std::string& date) {
        json offered = manifest("1.3.0", "https://example.invalid/olix", "sig");
        offered["pub_date"] = date;
        auto offer = updater::parse_manifest(offered.dump(), "linux-x86_64");
        return offer ? std::string("taken") : offer.error().message();
    };
    for (const std::string date : {"2024-02-29T23:59:60.123456789+14:00", "2024-05-01 12:00:00z",
                                   "2024-05-01t12:00:00-05:30"}) {
        EXPECT_EQ(date_read(date), "taken") << date;
    }
    for (const std::string date :
         {"2023-02-29T00:00:00Z", "2024-04-31T00:00:00Z", "2024-13-01T00:00:00Z",
          "2024-05-01T24:00:00Z", "2024-05-01T12:00:00", "2024-05-01T12:00:00.Z",
          "2024-05-01T12:00:00.1234567890Z", "2024-05-01T12:00:00+0200", "2024-05-01T12:00:00Z ",
          "24-05-01T12:00:00Z"}) {
        EXPECT_EQ(date_read(date),
                  "invalid update manifest: `pub_date` is not an RFC 3339 time: " + date);
    }
    // Thousands of digits are refused in one pass, and the message shows only their start.
    EXPECT_EQ(date_read("2024-05-01T12:00:00." + std::string(40000, '1') + "Z"),
              "invalid update manifest: `pub_date` is not an RFC 3339 time: "
              "2024-05-01T12:00:00.11111111111111111111... (40021 bytes)");
    // Nor half a character: the cut would fall inside the "é".
    EXPECT_EQ(date_read(std::string(39, 'x') + "\u00e9" + "2024"),
              "invalid update manifest: `pub_date` is not an RFC 3339 time: " +
                  std::string(39, 'x') + "... (45 bytes)");
}

TEST(updater_release, ReadsTheReleaseASignatureNames) {
    auto release = updater::parse_release_comment("olix 1.3.0-rc.1 olix-1.3.0-rc.1-x86_64");
    ASSERT_TRUE(release) << release.error().message();
    EXPECT_EQ(release->version, "1.3.0-rc.1");
    EXPECT_EQ(release->file, "olix-1.3.0-rc.1-x86_64");
    const std::string expected = "does not name a release: expected `olix VERSION FILE`";
    const std::vector<std::pair<std::string, std::string>> refusals = {
        {"", expected},
        {"olix 1.3.0", expected},
        {"olix  1.3.0 olix-1.3.0", expected},
        {"olix 1.3.0 olix-1.3.0 ", expected},
        {"Olix 1.3.0 olix-1.3.0", expected},
        {"olix 1.3.0 olix-1.3.0 hashed", expected},
        {"olix v1.3.0 olix-1.3.0",
         "does not name a release: invalid version `v1.3.0`: expected major.minor.patch"},
    };
    for (const auto& [comment, why] : refusals) {
        auto refused = updater::parse_release_comment(comment);
        ASSERT_FALSE(refused) << comment;
        EXPECT_EQ(refused.error().message(),
                  "the signature's trusted comment `" + comment + "` " + why);
    }
    for (const auto& [url, file] : std::vector<std::pair<std::string, std::string>>{
             {"https://dl.example/r/olix-1.3.0", "olix-1.3.0"},
             {"https://dl.example/r/olix-1.3.0?sig=a/b#part", "olix-1.3.0"},
             {"https://dl.example/r/", ""},
             {"https://dl.example?f=olix", ""}}) {
        EXPECT_EQ(updater::file_name_of(url), file) << url;
    }
}

TEST(updater_settings, FileOverridesTheCompiledValuesOnlyWhenItIsGood) {
    TempHome home;
    shell::AppContext context = test_context();
    context.updater.endpoints = {"https://updates.example/Olix.json"};
    context.updater.pubkey = "Y29tcGlsZWQ=";
    const auto file = home.path() / "config" / context.identifier / "updater.json";
    ASSERT_EQ(updater::override_path(context.identifier), file);

    const auto loaded = [&] {
        const updater::UpdaterSettings s = updater::load_settings(context);
        return std::vector<std::string>{s.endpoint, s.pubkey, s.ca_file};
    };
    const std::vector<std::string> compiled = {"https://updates.example/Olix.json",
                                               "Y29tcGlsZWQ=", ""};
    EXPECT_EQ(loaded(), compiled);  // no file
    struct Case {
        std::string file;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {R"({"endpoint":"https://127.0.0.1:9/m.json","pubkey":"dGVzdA==","ca_file":"/tmp/ca.pem"})",
         {"https://127.0.0.1:9/m.json", "dGVzdA==", "/tmp/ca.pem"}},
        {R"({"ca_file":"/tmp/ca.pem","comment":"only the trust root"})",
         {"https://updates.example/Olix.json", "Y29tcGlsZWQ=", "/tmp/ca.pem"}},
        {R"({"endpoint":null})", compiled},
        {R"({"endpoint":"https://127.0.0.1:9/m.json","pubkey":7})", compiled},
        {R"({"endpoint": "https://127.0.0.1:9/m.json")", compiled},
        {"", compiled},
        {"[]", compiled},
    };
    for (const Case& each : cases) {
        write_file(file, each.file);
        EXPECT_EQ(loaded(), each.expected) << each.file;
    }
    auto refused = updater::apply_override({}, R"({"pubkey":7})");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "`pubkey` is not a text");
}

// The plugin over a RecordingBackend, replacing a program in a temporary
// directory; the override file points it at the loopback HTTPS server.
class updater_plugin : public ::testing::Test {
public:
    updater_plugin() {
        LogCapture::installed().clear();
        write_file(executable, old_program);
        std::filesystem::permissions(executable, std::filesystem::perms(0755));
        set_override(
            {{"endpoint", server.url("/Olix.json")}, {"ca_file", server.ca_file().string()}});
        use_cap(shell::package_cap);
    }
    // Builds the plugin anew, taking packages of at most `bytes`.
    void use_cap(std::uint64_t bytes) {
        cap = bytes;
        shell::AppContext context = test_context();
        context.version = "1.2.3";
        context.updater.endpoints = {"https://updates.invalid/Olix.json"};
        context.updater.pubkey = to_base64(key.public_key_file());
        app = shell::Builder()
                  .plugin(std::make_unique<shell::UpdaterPlugin>(
                      shell::UpdaterPlugin::Options{executable, cap}))
                  .build(std::move(context), std::make_unique<RecordingBackend>());
    }
    // Events still queued for the main loop name this application: they go before it does.
    ~updater_plugin() override { backend().sent_events(); }

    RecordingBackend& backend() { return static_cast<RecordingBackend&>(app->backend()); }

    void set_override(const json& settings) {
        write_file(home.path() / "config" / "app.olix.test" / "updater.json", settings.dump());
    }
    void offer(const std::string& version, const std::string& url, const std::string& signature,
               std::optional<std::uint64_t> size = std::nullopt) {
        json offered = manifest(version, url, signature);
        if (size) {
            offered["platforms"][std::string(updater::this_platform())]["size"] = *size;
        }
        server.answer("/Olix.json", {200, offered.dump()});
    }
    // Serves the program and offers it as 1.3.0, signed by `signer`.
    void offer_signed(const SigningKey& signer, bool prehashed = true) {
        server.answer("/olix-1.3.0", {200, program});
        offer("1.3.0", server.url("/olix-1.3.0"),
              signer.sign(program, prehashed, release("1.3.0", "olix-1.3.0")));
    }
    // Offers the program, signed as it should be, stating `size`; with
    // `announced` false the server sends no length.
    void offer_sized(std::optional<std::uint64_t> size, bool announced = true) {
        HttpsAnswer package(200, program);
        package.unannounced = !announced;
        server.answer("/olix-1.3.0", package);
        offer("1.3.0", server.url("/olix-1.3.0"),
              key.sign(program, true, release("1.3.0", "olix-1.3.0")), size);
    }

    std::future<json> start(const std::string& command, json args = json::object()) {
        auto promise = std::make_shared<std::promise<json>>();
        auto future = promise->get_future();
        app->handle(shell::Invoke{"plugin:updater|" + command, std::move(args), false, "main",
                                  shell::Responder([promise](shell::Answer answer) {
                                      promise->set_value(json::parse(answer.envelope()));
                                  })});
        return future;
    }
    json answer(const std::string& command, json args = json::object()) {
        auto future = start(command, std::move(args));
        if (future.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
            ADD_FAILURE() << command << " did not answer";
            std::abort();  // the operation still refers to this fixture
        }
        return future.get();
    }
    static json with_channel(int id) { return {{"onEvent", {{"__channel", id}}}}; }
    // What the channel received, in order.
    json channel(int id) {
        json messages = json::array();
        for (const json& event : backend().sent_events()) {
            if (event["event"] == "__channel:" + std::to_string(id)) {
                messages.push_back(event["payload"]);
            }
        }
        return messages;
    }

    TempHome home;
    SigningKey key;
    TlsTestServer server{home.path()};
    std::filesystem::path bin = home.path() / "bin";
    std::filesystem::path executable = bin / "olix";
    std::string program = new_program();
    std::uint64_t cap = 0;
    std::unique_ptr<shell::App> app;
};

json refusal(const std::string& text) {
    return {{"err", text}};
}

TEST_F(updater_plugin, InstallsANewerSignedVersionReportingProgress) {
    // The package's address moves once, from HTTPS to HTTPS.
    server.answer("/olix-1.3.0", {302, "", {"Location: " + server.url("/files/7f3a")}});
    server.answer("/files/7f3a", {200, program});
    offer("1.3.0", server.url("/olix-1.3.0"),
          key.sign(program, true, release("1.3.0", "olix-1.3.0")));

    EXPECT_EQ(answer("check"), json::parse(R"({"ok": {"version": "1.3.0",
        "currentVersion": "1.2.3", "date": "2024-05-01T12:00:00Z", "body": "Faster cards"}})"));
    EXPECT_EQ(answer("download_and_install", with_channel(5)), json::parse(R"({"ok": null})"));

    const json events = channel(5);
    ASSERT_GE(events.size(), 4u) << events;
    EXPECT_EQ(events.front(), json::parse(R"({"event":"Started","data":{"contentLength":)" +
                                          std::to_string(program.size()) + "}}"));
    EXPECT_EQ(events.back(), json::parse(R"({"event":"Finished"})"));
    std::size_t arrived = 0;
    for (std::size_t i = 1; i + 1 < events.size(); ++i) {
        ASSERT_EQ(events[i]["event"], "Progress") << events[i];
        arrived += events[i]["data"]["chunkLength"].get<std::size_t>();
    }
    EXPECT_EQ(arrived, program.size());

    EXPECT_EQ(read_file(executable), program);
    EXPECT_EQ(std::filesystem::status(executable).permissions() & std::filesystem::perms::all,
              std::filesystem::perms(0755));
    EXPECT_EQ(names_in(bin), std::set<std::string>{"olix"});  // nothing left beside it
    EXPECT_EQ(server.requests(),
              (std::vector<std::string>{"/Olix.json", "/olix-1.3.0", "/files/7f3a"}));
}

TEST_F(updater_plugin, DownloadVerifiesAndInstallPutsItInPlaceLater) {
    offer_signed(key, false);  // the legacy form, over the whole file
    EXPECT_EQ(answer("install"), refusal("no verified update to install: download one first"));
    EXPECT_EQ(answer("download", with_channel(2)),
              refusal("no update to download: no check has offered one"));
    ASSERT_EQ(answer("check")["ok"]["version"], "1.3.0");

    EXPECT_EQ(answer("download", with_channel(2)), json::parse(R"({"ok": null})"));
    EXPECT_EQ(read_file(executable), old_program);            // verified, not yet installed
    EXPECT_EQ(names_in(bin), std::set<std::string>{"olix"});  // nameless until then
    EXPECT_EQ(channel(2).back(), json::parse(R"({"event":"Finished"})"));

    EXPECT_EQ(answer("install"), json::parse(R"({"ok": null})"));
    EXPECT_EQ(read_file(executable), program);
    EXPECT_EQ(names_in(bin), std::set<std::string>{"olix"});
    EXPECT_EQ(answer("install"), refusal("no verified update to install: download one first"));
}

TEST_F(updater_plugin, RefusesCallsWithoutAChannel) {
    offer_signed(key);
    ASSERT_EQ(answer("check")["ok"]["version"], "1.3.0");
    for (const json& args :
         {json::object(), json{{"onEvent", 3}}, json{{"onEvent", {{"id", 3}}}}}) {
        EXPECT_EQ(answer("download_and_install", args),
                  refusal("invalid argument `onEvent` for command `plugin:updater|"
                          "download_and_install`: expected a channel"));
    }
    EXPECT_EQ(read_file(executable), old_program);
}

TEST_F(updater_plugin, OneOperationAtATime) {
    const auto held = std::make_shared<Gate>();
    server.answer("/Olix.json",
                  {200, manifest("1.3.0", server.url("/p"), "s").dump(), {}, std::nullopt, held});
    auto first = start("check");
    ASSERT_TRUE(server.wait_for_request("/Olix.json"));
    const json busy = refusal("an update check is already running");
    EXPECT_EQ(answer("check"), busy);
    EXPECT_EQ(answer("download_and_install", with_channel(1)), busy);
    EXPECT_EQ(answer("download", with_channel(1)), busy);
    EXPECT_EQ(answer("install"), busy);
    held->open();
    ASSERT_EQ(first.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_EQ(first.get()["ok"]["version"], "1.3.0");
    // Once it has answered, the next one runs.
    EXPECT_EQ(answer("check")["ok"]["version"], "1.3.0");
}

struct Refusal {
    std::string name;
    std::function<void(updater_plugin&)> arrange;
    std::string refused_step;                              // "check" or "download_and_install"
    std::function<std::string(updater_plugin&)> expected;  // a part of the message
};

void PrintTo(const Refusal& refusal, std::ostream* out) {
    *out << refusal.name;
}

class updater_refusal : public updater_plugin, public ::testing::WithParamInterface<Refusal> {};

TEST_P(updater_refusal, InstallsNothingAndSaysWhy) {
    GetParam().arrange(*this);
    const json checked = answer("check");
    json refused = checked;
    if (GetParam().refused_step != "check") {
        ASSERT_TRUE(checked.contains("ok")) << checked;
        refused = answer("download_and_install", with_channel(9));
    }
    ASSERT_TRUE(refused.contains("err")) << refused;
    const std::string expected = GetParam().expected(*this);
    EXPECT_NE(refused["err"].get<std::string>().find(expected), std::string::npos)
        << refused["err"] << "\nshould say: " << expected;
    EXPECT_EQ(read_file(executable), old_program);
    EXPECT_EQ(names_in(bin), std::set<std::string>{"olix"});
    // The page shows no refusal: the log has each one.
    EXPECT_EQ(LogCapture::installed().containing("][olix_lib][WARN] plugin:updater|" +
                                                 GetParam().refused_step + ": " +
                                                 refused["err"].get<std::string>()),
              1u)
        << testing::PrintToString(LogCapture::installed().lines());
    // Never more was written beside the program than a package may have.
    std::uint64_t written = 0;
    for (const json& event : channel(9)) {
        if (event["event"] == "Progress") {
            written += event["data"]["chunkLength"].get<std::uint64_t>();
        }
    }
    EXPECT_LE(written, cap);
}

const auto fixed = [](std::string message) {
    return [message](updater_plugin&) { return message; };
};

INSTANTIATE_TEST_SUITE_P(
    Cases, updater_refusal,
    ::testing::Values(
        Refusal{"bad_signature",
                [](updater_plugin& fixture) {
                    fixture.server.answer("/olix-1.3.0", {200, fixture.program});
                    fixture.offer("1.3.0", fixture.server.url("/olix-1.3.0"),
                                  fixture.key.sign(fixture.program + "\n", true,
                                                   release("1.3.0", "olix-1.3.0")));
                },
                "download_and_install",
                fixed("update 1.3.0 rejected: the signature does not match the package")},
        Refusal{"wrong_key", [](updater_plugin& fixture) { fixture.offer_signed(SigningKey()); },
                "download_and_install",
                fixed("update 1.3.0 rejected: the signature was made with key ")},
        Refusal{
            "older_version",
            [](updater_plugin& fixture) {
                fixture.server.answer("/p", {200, fixture.program});
                fixture.offer("1.2.2", fixture.server.url("/p"), fixture.key.sign(fixture.program));
            },
            "download_and_install",
            fixed(
                "no update to download: the endpoint offers 1.2.2, which is not newer than 1.2.3")},
        Refusal{
            "equal_version",
            [](updater_plugin& fixture) {
                fixture.server.answer("/p", {200, fixture.program});
                fixture.offer("1.2.3", fixture.server.url("/p"), fixture.key.sign(fixture.program));
            },
            "download_and_install",
            fixed(
                "no update to download: the endpoint offers 1.2.3, which is not newer than 1.2.3")},
        Refusal{"cut_download",
                [](updater_plugin& fixture) {
                    fixture.offer_signed(fixture.key);
                    fixture.server.answer(
                        "/olix-1.3.0",
                        {200, fixture.program, {}, fixture.program.size() + 4096, nullptr});
                },
                "download_and_install",
                [](updater_plugin& fixture) {
                    return "the transfer was cut short after " +
                           std::to_string(fixture.program.size()) + " of " +
                           std::to_string(fixture.program.size() + 4096) + " bytes";
                }},
        Refusal{"http_endpoint",
                [](updater_plugin& fixture) {
                    fixture.offer_signed(fixture.key);
                    fixture.set_override(
                        {{"endpoint", "http://127.0.0.1:" + std::to_string(fixture.server.port()) +
                                          "/Olix.json"},
                         {"ca_file", fixture.server.ca_file().string()}});
                },
                "check",
                [](updater_plugin& fixture) {
                    return "update check failed: refused http://127.0.0.1:" +
                           std::to_string(fixture.server.port()) +
                           "/Olix.json: updates are fetched over HTTPS only";
                }},
        Refusal{"package_over_http",
                [](updater_plugin& fixture) {
                    fixture.offer(
                        "1.3.0", "http://127.0.0.1:9/olix",
                        fixture.key.sign(fixture.program, true, release("1.3.0", "olix")));
                },
                "download_and_install",
                fixed("update 1.3.0 rejected: refused http://127.0.0.1:9/olix: updates are "
                      "fetched over HTTPS only")},
        Refusal{"redirect_to_http",
                [](updater_plugin& fixture) {
                    fixture.offer_signed(fixture.key);
                    fixture.server.answer("/olix-1.3.0",
                                          {302,
                                           "",
                                           {"Location: http://127.0.0.1:" +
                                            std::to_string(fixture.server.port()) + "/plain"}});
                },
                "download_and_install",
                fixed("updates are fetched over HTTPS only, redirects too")},
        Refusal{"untrusted_certificate",
                [](updater_plugin& fixture) {
                    fixture.offer_signed(fixture.key);
                    fixture.set_override({{"endpoint", fixture.server.url("/Olix.json")}});
                },
                "check", fixed("certificate")},
        Refusal{"no_package_for_this_platform",
                [](updater_plugin& fixture) {
                    json offered = manifest("1.3.0", fixture.server.url("/p"), "s");
                    offered["platforms"].erase(std::string(updater::this_platform()));
                    fixture.server.answer("/Olix.json", {200, offered.dump()});
                },
                "check", fixed("invalid update manifest: no package for linux-x86_64")},
        Refusal{"package_missing",
                [](updater_plugin& fixture) {
                    fixture.offer(
                        "1.3.0", fixture.server.url("/gone"),
                        fixture.key.sign(fixture.program, true, release("1.3.0", "gone")));
                },
                "download_and_install", fixed("http status: 404")},
        Refusal{"unusable_public_key",
                [](updater_plugin& fixture) {
                    fixture.offer_signed(fixture.key);
                    fixture.set_override({{"endpoint", fixture.server.url("/Olix.json")},
                                          {"ca_file", fixture.server.ca_file().string()},
                                          {"pubkey", to_base64("untrusted comment: k\nshort\n")}});
                },
                "download_and_install",
                fixed("update 1.3.0 rejected: the updater's public key: invalid public key: ")},
        Refusal{"older_release_offered_as_newer",
                [](updater_plugin& fixture) {
                    fixture.server.answer("/olix-1.2.0", {200, fixture.program});
                    fixture.offer(
                        "1.3.0", fixture.server.url("/olix-1.2.0"),
                        fixture.key.sign(fixture.program, true, release("1.2.0", "olix-1.2.0")));
                },
                "download_and_install",
                fixed("update 1.3.0 rejected: the package is signed as version 1.2.0, not as the "
                      "offered 1.3.0")},
        Refusal{"signature_names_no_release",
                [](updater_plugin& fixture) {
                    fixture.server.answer("/olix-1.3.0", {200, fixture.program});
                    fixture.offer("1.3.0", fixture.server.url("/olix-1.3.0"),
                                  fixture.key.sign(fixture.program));
                },
                "download_and_install",
                fixed("update 1.3.0 rejected: the signature's trusted comment "
                      "`timestamp:1700000000\tfile:olix` does not name a release: expected "
                      "`olix VERSION FILE`")},
        Refusal{"signed_for_another_file",
                [](updater_plugin& fixture) {
                    fixture.server.answer("/olix-1.3.0", {200, fixture.program});
                    fixture.offer("1.3.0", fixture.server.url("/olix-1.3.0"),
                                  fixture.key.sign(fixture.program, true,
                                                   release("1.3.0", "olix-1.3.0-aarch64")));
                },
                "download_and_install",
                fixed("update 1.3.0 rejected: the package is signed as file olix-1.3.0-aarch64, "
                      "not as the offered olix-1.3.0")},
        Refusal{"edited_trusted_comment",
                [](updater_plugin& fixture) {
                    fixture.server.answer("/olix-1.3.0", {200, fixture.program});
                    std::string signature =
                        fixture.key.sign(fixture.program, true, release("1.2.0", "olix-1.3.0"));
                    const std::string signed_as = "trusted comment: olix 1.2.0";
                    signature.replace(signature.find(signed_as), signed_as.size(),
                                      "trusted comment: olix 1.3.0");
                    fixture.offer("1.3.0", fixture.server.url("/olix-1.3.0"), signature);
                },
                "download_and_install",
                fixed("update 1.3.0 rejected: the trusted comment's signature does not match it")},
        Refusal{"long_pub_date",
                [](updater_plugin& fixture) {
                    json offered = manifest("1.3.0", fixture.server.url("/p"), "s");
                    offered["pub_date"] = "2024-05-01T12:00:00." + std::string(40000, '1') + "Z";
                    fixture.server.answer("/Olix.json", {200, offered.dump()});
                },
                "check",
                fixed("update check failed: invalid update manifest: `pub_date` is not an RFC "
                      "3339 time: 2024-05-01T12:00:00.111")},
        Refusal{"stated_size_over_the_cap",
                [](updater_plugin& fixture) { fixture.offer_sized(300 * 1024 * 1024); },
                "download_and_install",
                [](updater_plugin& fixture) {
                    // Refused before the package is asked for.
                    EXPECT_EQ(fixture.server.requests(), std::vector<std::string>{"/Olix.json"});
                    return std::string(
                        "update 1.3.0 rejected: the manifest states 314572800 "
                        "bytes, more than the 268435456 bytes an update may have");
                }},
        Refusal{"announced_over_the_cap",
                [](updater_plugin& fixture) {
                    fixture.use_cap(64 * 1024);
                    fixture.offer_sized(std::nullopt);
                },
                "download_and_install",
                [](updater_plugin& fixture) {
                    return "update 1.3.0 rejected: the server announces " +
                           std::to_string(fixture.program.size()) +
                           " bytes, more than the 65536 bytes an update may have";
                }},
        Refusal{"unannounced_over_the_cap",
                [](updater_plugin& fixture) {
                    fixture.use_cap(64 * 1024);
                    fixture.offer_sized(std::nullopt, false);
                },
                "download_and_install",
                fixed("update 1.3.0 rejected: the package is larger than the 65536 bytes an "
                      "update may have")},
        Refusal{"announced_over_the_stated_size",
                [](updater_plugin& fixture) { fixture.offer_sized(fixture.program.size() - 1); },
                "download_and_install",
                [](updater_plugin& fixture) {
                    return "update 1.3.0 rejected: the server announces " +
                           std::to_string(fixture.program.size()) + " bytes, more than the " +
                           std::to_string(fixture.program.size() - 1) +
                           " bytes the manifest states";
                }},
        Refusal{
            "unannounced_over_the_stated_size",
            [](updater_plugin& fixture) { fixture.offer_sized(fixture.program.size() - 1, false); },
            "download_and_install",
            [](updater_plugin& fixture) {
                return "update 1.3.0 rejected: the package is larger than the " +
                       std::to_string(fixture.program.size() - 1) + " bytes the manifest states";
            }},
        Refusal{
            "short_of_the_stated_size",
            [](updater_plugin& fixture) { fixture.offer_sized(fixture.program.size() + 1, false); },
            "download_and_install",
            [](updater_plugin& fixture) {
                return "update 1.3.0 rejected: the package is " +
                       std::to_string(fixture.program.size()) + " bytes, not the " +
                       std::to_string(fixture.program.size() + 1) + " bytes the manifest states";
            }},
        Refusal{"oversized_manifest",
                [](updater_plugin& fixture) {
                    json offered = manifest("1.3.0", fixture.server.url("/p"), "s");
                    offered["notes"] = std::string(64 * 1024, 'n');
                    fixture.server.answer("/Olix.json", {200, offered.dump()});
                },
                "check",
                [](updater_plugin& fixture) {
                    return "update check failed: cannot fetch " + fixture.server.url("/Olix.json") +
                           ": larger than 65536 bytes";
                }}),
    [](const ::testing::TestParamInfo<Refusal>& param_info) { return param_info.param.name; });

}  // namespace
