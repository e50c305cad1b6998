// The real program updating a copy of itself from a real HTTPS server on
// loopback, and running the new file after its restart.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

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

TEST(updater_process, InstalledUpdateIsWhatRunsAfterTheRestart) {
    TempHome home;
    const SigningKey key;
    TlsTestServer server(home.path());
    const auto bin = home.path() / "bin";
    const auto copy = bin / "olix";
    std::filesystem::create_directories(bin);
    std::filesystem::copy_file(OLIX_BINARY, copy);
    std::filesystem::permissions(copy, std::filesystem::perms(0755));

    // The new version only writes down that it ran, and with what.
    const std::string package =
        "#!/bin/sh\nd=$(dirname \"$0\")\n"
        "printf '%s\\n' 'the new version' \"$@\" > \"$d/ran.partial\" && mv \"$d/ran.partial\" "
        "\"$d/ran\"\n";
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

    HeadlessOlix olix(copy, home.path() / "stderr");
    const Endpoint& endpoint = olix.endpoint();
    ASSERT_NE(endpoint.port, 0) << endpoint.first_line << read_file(home.path() / "stderr");
    const auto ipc = [&](const std::string& command, const json& args) {
        return json::parse(call(endpoint, command, args.dump()).body, nullptr, false);
    };
    const json offered = ipc("plugin:updater|check", json::object());
    ASSERT_EQ(offered["ok"]["version"], "9.9.9") << offered;
    EXPECT_NE(offered["ok"]["currentVersion"], "9.9.9");
    EXPECT_EQ(ipc("plugin:updater|download_and_install", {{"onEvent", {{"__channel", 1}}}}),
              json::parse(R"({"ok": null})"));
    EXPECT_EQ(read_file(copy), package);

    ipc("plugin:process|restart", json::object());  // the program is replaced: no answer
    const auto ran = bin / "ran";
    wait_until([&] { return std::filesystem::exists(ran); });
    EXPECT_EQ(read_file(ran), "the new version\n--headless\n");
}

}  // namespace
