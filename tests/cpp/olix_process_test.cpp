// The real olix binary in headless mode, over real loopback HTTP and a real
// SQLite file: what `./run.sh` starts on a machine without a display.

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "http_client.hpp"
#include "olix_process.hpp"
#include "shell/access.hpp"
#include "shell/app.hpp"
#include "test_support.hpp"

namespace olix {
namespace {

using nlohmann::json;
using namespace testing_support;

TEST(OlixProcessTest, ExecuteRoundTripOverLoopback) {
    TempHome home;
    HeadlessOlix olix;
    ASSERT_NE(olix.endpoint().port, 0) << olix.first_line();
    const Endpoint& endpoint = olix.endpoint();

    const auto ok = [&](const std::string& command, const json& args) {
        const Reply reply = call(endpoint, command, args.dump());
        EXPECT_EQ(reply.status, 200);
        return json::parse(reply.body);
    };
    EXPECT_EQ(ok("execute", {{"query", "CREATE TABLE t (v TEXT, n INTEGER)"}}),
              json::parse(R"({"ok":[]})"));
    EXPECT_EQ(ok("execute", {{"query", "INSERT INTO t VALUES (?, ?)"}, {"params", {"a'b", "7"}}}),
              json::parse(R"({"ok":[]})"));
    EXPECT_EQ(ok("execute", {{"query", "SELECT v, n, NULL FROM t"}}),
              json::parse(R"({"ok":[["a'b","7",""]]})"));
    EXPECT_EQ(ok("execute", {{"query", "SELEC"}}),
              json::parse(R"({"err":"SQLite failure: `near \"SELEC\": syntax error`"})"));
    // With no model server reachable the preparation soon ends, saying why it
    // has no speech model.
    const json status = ok("init_status", json::object());
    EXPECT_TRUE(status == json::parse(R"({"ok":"starting"})") ||
                status == json::parse(R"({"ok":"loading parakeet"})") ||
                status["ok"].get<std::string>().starts_with("failed: "))
        << status;
    EXPECT_EQ(ok("Execute", json::object()), json::parse(R"({"err":"command Execute not found"})"));
    EXPECT_TRUE(std::filesystem::exists(home.data_dir() / "olix.db"));

    // Without the token nothing runs.
    const Reply refused =
        send(endpoint, {"POST", "/ipc/execute", {}, R"({"query":"DROP TABLE t"})", {}});
    EXPECT_EQ(refused.status, 401);
    EXPECT_EQ(ok("execute", {{"query", "SELECT count(*) FROM t"}}),
              json::parse(R"({"ok":[["1"]]})"));
}

using Commands = std::map<std::string, std::set<std::string>>;

// The README's list of granted commands that Olix leaves out, one line a
// group: "- `fs`, `image`: none of their commands" or "- `menu`: only `new`".
// Answers the left-out commands of each component it names.
Commands left_out_in_readme() {
    std::ifstream in(std::string(OLIX_SOURCE_DIR) + "/README.md");
    std::string line;
    while (std::getline(in, line) && line != "## Shell commands left out") {
    }
    Commands granted;
    for (const std::string_view key : shell::granted_commands()) {
        std::string_view component;
        std::string_view command;
        if (shell::split_plugin_command(key, component, command)) {
            granted[std::string(component)].insert(std::string(command));
        }
    }
    std::vector<std::string> items;  // a list item may go on over indented lines
    while (std::getline(in, line) && !line.starts_with("## ")) {
        if (line.starts_with("- `")) {
            items.push_back(line);
        } else if (line.starts_with("  ") && !items.empty()) {
            items.back() += line;
        }
    }
    static const std::regex quoted("`([^`]+)`");
    Commands left_out;
    for (const std::string& item : items) {
        const auto colon = item.find(':');
        const std::string names = item.substr(0, colon);
        const std::string kept = colon == std::string::npos ? "" : item.substr(colon);
        std::set<std::string> provided;
        for (std::sregex_iterator it(kept.begin(), kept.end(), quoted), end; it != end; ++it) {
            provided.insert((*it)[1]);
        }
        for (std::sregex_iterator it(names.begin(), names.end(), quoted), end; it != end; ++it) {
            for (const std::string& command : granted[(*it)[1]]) {
                if (!provided.contains(command)) {
                    left_out[(*it)[1]].insert(command);
                }
            }
        }
    }
    return left_out;
}

TEST(OlixProcessTest, TheGrantedCommandsItLeavesOutAreTheOnesTheReadmeNames) {
    TempHome home;
    // The update check goes to a closed loopback port.
    std::ofstream(home.path() / "config" / "app.olix.desktop" / "updater.json")
        << R"({"endpoint": "https://127.0.0.1:9/Olix.json"})";
    HeadlessOlix olix;
    ASSERT_NE(olix.endpoint().port, 0) << olix.first_line();
    Commands not_found;
    for (const std::string_view key : shell::granted_commands()) {
        std::string_view component;
        std::string_view command;
        ASSERT_TRUE(shell::split_plugin_command(key, component, command));
        if (component == "process") {
            continue;  // exit and restart end the program
        }
        const Reply reply = call(olix.endpoint(), std::string(key), "{}");
        const json answer = json::parse(reply.body, nullptr, false);
        if (answer.is_object() &&
            answer.value("err", "") == "command " + std::string(key) + " not found") {
            not_found[std::string(component)].insert(std::string(command));
        }
    }
    EXPECT_EQ(not_found, left_out_in_readme());
}

}  // namespace
}  // namespace olix
