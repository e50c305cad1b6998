// The real program updating a copy of itself from a real HTTPS server on
// loopback, and running the new file after its restart; and what it leaves
// beside itself when it ends before an install.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <future>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "files.hpp"
#include "http_client.hpp"
#include "minisign_signing.hpp"
#include "olix_process.hpp"
#include "test_support.hpp"
#include "tls_test_server.hpp"
#include "updater_fixtures.hpp"
#include "wait.hpp"

namespace {

using nlohmann::json;
using namespace olix::testing_support;

// A copy of the program in a folder of its own, whose update server offers
// `package` as 9.9.9.
struct UpdatingCopy {
    explicit UpdatingCopy(std::string offered) : package(std::move(offered)) {
        std::filesystem::create_directories(bin);
        std::filesystem::copy_file(OLIX_BINARY, copy);
        std::filesystem::permissions(copy, std::filesystem::perms(0755));
        server.answer("/olix-9.9.9", {200, package});
        server.answer("/Olix.json",
                      {200, manifest("9.9.9", server.url("/olix-9.9.9"),
                                     key.sign(package, true, release("9.9.9", "olix-9.9.9")))
                                .dump()});
        write_file(home.path() / "config" / "app.olix.desktop" / "updater.json",
                   json{{"endpoint", server.url("/Olix.json")},
                        {"pubkey", to_base64(key.public_key_file())},
                        {"ca_file", server.ca_file().string()}}
                       .dump());
    }

    std::set<std::string> names_beside() const {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(bin)) {
            names.insert(entry.path().filename().string());
        }
        return names;
    }

    const std::string package;
    TempHome home;
    const SigningKey key;
    TlsTestServer server{home.path()};
    const std::filesystem::path bin = home.path() / "bin";
    const std::filesystem::path copy = bin / "olix";
};

json ipc(const Endpoint& endpoint, const std::string& command, const json& args) {
    return json::parse(call(endpoint, command, args.dump()).body, nullptr, false);
}

TEST(updater_process, InstalledUpdateIsWhatRunsAfterTheRestart) {
    // The new version only writes down that it ran, and with what.
    const std::string package =
        "#!/bin/sh\nd=$(dirname \"$0\")\n"
        "printf '%s\\n' 'the new version' \"$@\" > \"$d/ran.partial\" && mv \"$d/ran.partial\" "
        "\"$d/ran\"\n";
    UpdatingCopy updating(package);

    HeadlessOlix olix(updating.copy, updating.home.path() / "stderr");
    const Endpoint& endpoint = olix.endpoint();
    ASSERT_NE(endpoint.port, 0) << endpoint.first_line
                                << read_file(updating.home.path() / "stderr");
    const json offered = ipc(endpoint, "plugin:updater|check", json::object());
    ASSERT_EQ(offered["ok"]["version"], "9.9.9") << offered;
    EXPECT_NE(offered["ok"]["currentVersion"], "9.9.9");
    EXPECT_EQ(
        ipc(endpoint, "plugin:updater|download_and_install", {{"onEvent", {{"__channel", 1}}}}),
        json::parse(R"({"ok": null})"));
    EXPECT_EQ(read_file(updating.copy), package);

    // The program is replaced: no answer.
    ipc(endpoint, "plugin:process|restart", json::object());
    const auto ran = updating.bin / "ran";
    wait_until([&] { return std::filesystem::exists(ran); });
    EXPECT_EQ(read_file(ran), "the new version\n--headless\n");
}

TEST(updater_process, LeavesNoDownloadBesideItselfAndRemovesOldLeftovers) {
    UpdatingCopy updating("#!/bin/sh\necho the new version\n");
    // What downloads of ended processes left, and another program's file.
    struct Leftover {
        std::string name;
        std::chrono::minutes age;
        bool kept;
    };
    const std::vector<Leftover> leftovers = {
        {".olix.update-Ab3dE9", std::chrono::minutes(90), false},
        {".olix.update-Zq7yX2", std::chrono::minutes(5), true},  // may be in progress
        {".olixd.update-Ab3dE9", std::chrono::minutes(90), true},
    };
    std::set<std::string> expected = {"olix"};
    for (const Leftover& leftover : leftovers) {
        const auto path = updating.bin / leftover.name;
        write_file(path, "part of a download");
        std::filesystem::last_write_time(
            path, std::filesystem::file_time_type::clock::now() - leftover.age);
        if (leftover.kept) {
            expected.insert(leftover.name);
        }
    }

    HeadlessOlix olix(updating.copy, updating.home.path() / "stderr");
    const Endpoint& endpoint = olix.endpoint();
    ASSERT_NE(endpoint.port, 0) << endpoint.first_line
                                << read_file(updating.home.path() / "stderr");
    EXPECT_EQ(updating.names_beside(), expected);

    // Downloaded and verified, not installed, when the session ends.
    ASSERT_EQ(ipc(endpoint, "plugin:updater|check", json::object())["ok"]["version"], "9.9.9");
    ASSERT_EQ(ipc(endpoint, "plugin:updater|download", {{"onEvent", {{"__channel", 1}}}}),
              json::parse(R"({"ok": null})"));
    olix.signal(SIGTERM);
    const auto status = olix.ended();
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status)) << *status;
    EXPECT_EQ(updating.names_beside(), expected);
}

TEST(updater_process, ADownloadCutByKillLeavesNothingBesideTheProgram) {
    UpdatingCopy updating("#!/bin/sh\necho the new version\n");
    const auto held = std::make_shared<Gate>();
    updating.server.answer("/olix-9.9.9", {200, updating.package, {}, std::nullopt, held});

    HeadlessOlix olix(updating.copy, updating.home.path() / "stderr");
    const Endpoint& endpoint = olix.endpoint();
    ASSERT_NE(endpoint.port, 0) << endpoint.first_line
                                << read_file(updating.home.path() / "stderr");
    ASSERT_EQ(ipc(endpoint, "plugin:updater|check", json::object())["ok"]["version"], "9.9.9");
    auto download = std::async(std::launch::async, [&] {
        return call(endpoint, "plugin:updater|download_and_install",
                    json{{"onEvent", {{"__channel", 1}}}}.dump());
    });
    const bool asked = updating.server.wait_for_request("/olix-9.9.9");
    olix.signal(SIGKILL);
    EXPECT_TRUE(olix.ended());
    held->open();
    download.wait();
    ASSERT_TRUE(asked);
    EXPECT_EQ(updating.names_beside(), std::set<std::string>{"olix"});
}

}  // namespace
