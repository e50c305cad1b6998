// The real olix binary in headless mode, over real loopback HTTP and a real
// SQLite file: what `./run.sh` starts on a machine without a display.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <regex>
#include <string>

#include <nlohmann/json.hpp>

#include "http_client.hpp"
#include "test_support.hpp"

namespace olix {
namespace {

using nlohmann::json;
using namespace testing_support;

// Starts `olix --headless` with the test's HOME and reads its first line.
class OlixProcess {
public:
    OlixProcess() {
        int out[2];
        EXPECT_EQ(::pipe(out), 0);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(out[1], STDOUT_FILENO);
            ::close(out[0]);
            ::close(out[1]);
            ::execl(OLIX_BINARY, OLIX_BINARY, "--headless", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(out[1]);
        output_ = ::fdopen(out[0], "r");
        char line[512] = {};
        if (std::fgets(line, sizeof line, output_) != nullptr) {
            first_line_ = line;
        }
        std::smatch parts;
        static const std::regex address(
            R"(^Olix headless: http://127\.0\.0\.1:([0-9]+)/\?token=([0-9a-f]{32,})\n$)");
        if (std::regex_match(first_line_, parts, address)) {
            endpoint_.port = static_cast<std::uint16_t>(std::stoi(parts[1]));
            endpoint_.token = parts[2];
        }
    }
    ~OlixProcess() {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
        std::fclose(output_);
    }
    OlixProcess(const OlixProcess&) = delete;
    OlixProcess& operator=(const OlixProcess&) = delete;

    const std::string& first_line() const { return first_line_; }
    const Endpoint& endpoint() const { return endpoint_; }

private:
    pid_t pid_ = -1;
    std::FILE* output_ = nullptr;
    std::string first_line_;
    Endpoint endpoint_;
};

TEST(OlixProcessTest, ExecuteRoundTripOverLoopback) {
    TempHome home;
    OlixProcess olix;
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
    // With no model server reachable the preparation soon reaches the model load.
    const json status = ok("init_status", json::object());
    EXPECT_TRUE(status == json::parse(R"({"ok":"starting"})") ||
                status == json::parse(R"({"ok":"loading parakeet"})"))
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

}  // namespace
}  // namespace olix
