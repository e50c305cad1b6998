// The real olix binary in headless mode, over real loopback HTTP and a real
// SQLite file: what `./run.sh` starts on a machine without a display.

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "child.hpp"
#include "files.hpp"
#include "http_client.hpp"
#include "olix_process.hpp"
#include "other_user.hpp"
#include "raw_connection.hpp"
#include "shell/access.hpp"
#include "shell/app.hpp"
#include "test_support.hpp"
#include "wait.hpp"

namespace olix {
namespace {

using nlohmann::json;
using namespace testing_support;
using namespace std::chrono_literals;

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

// A text cut in the middle of a surrogate pair is the likeliest JSON that a
// client writes and we cannot read; the answer says so, and nothing is run.
TEST(OlixProcessTest, ArgumentsThatAreNotJsonAreRefusedWithWhatIsWrong) {
    TempHome home;
    HeadlessOlix olix;
    ASSERT_NE(olix.endpoint().port, 0) << olix.first_line();
    const std::string lone_high =
        "syntax error while parsing value - invalid string: surrogate U+D800..U+DBFF must be "
        "followed by U+DC00..U+DFFF";
    struct Case {
        std::string command;
        std::string body;
        std::string answer;  // the error's text
    };
    const Case cases[] = {
        {"detect_lang", R"({"text":"ab\ud800"})",
         "invalid arguments for command `detect_lang`: not JSON at line 1, column 18: " +
             lone_high + R"(; last read: '"ab\ud800"')"},
        {"translate_text", R"({"text":"\udc00x","lang":"en"})",
         "invalid arguments for command `translate_text`: not JSON at line 1, column 15: "
         "syntax error while parsing value - invalid string: surrogate U+DC00..U+DFFF must "
         "follow U+D800..U+DBFF; last read: '\"\\udc00'"},
        {"execute", R"j({"query":"CREATE TABLE t (v DEFAULT '\ud83d')"})j",
         "invalid arguments for command `execute`: not JSON at line 1, column 44: " + lone_high +
             R"j(; last read: '"CREATE TABLE t (v DEFAULT '\ud83d'')j"},
        {"execute", R"({"query":"SELECT 1","x":1e400})",
         "invalid arguments for command `execute`: not JSON: number overflow parsing '1e400'"},
        {"detect_lang", R"({"text":"hello","a":[{"b":-1E+400}]})",
         "invalid arguments for command `detect_lang`: not JSON: number overflow parsing "
         "'-1E+400'"},
        {"execute", "query=SELECT 1",
         "invalid arguments for command `execute`: not JSON at line 1, column 1: syntax error "
         "while parsing value - invalid literal; last read: 'q'"},
    };
    for (const Case& c : cases) {
        const Reply reply = call(olix.endpoint(), c.command, c.body);
        EXPECT_EQ(reply.status, 200) << c.body;
        EXPECT_EQ(json::parse(reply.body, nullptr, false), json({{"err", c.answer}})) << c.body;
    }
    // A whole pair is one character, and the refused statement made no table.
    const Reply pair = call(olix.endpoint(), "execute", R"({"query":"SELECT '\ud83d\ude00'"})");
    EXPECT_EQ(json::parse(pair.body, nullptr, false), json::parse(R"({"ok":[["😀"]]})"));
    const Reply tables =
        call(olix.endpoint(), "execute", R"({"query":"SELECT count(*) FROM sqlite_master"})");
    EXPECT_EQ(json::parse(tables.body, nullptr, false), json::parse(R"({"ok":[["0"]]})"));
}

// The descriptors a process holds.
std::size_t descriptors_of(unsigned long pid) {
    const std::filesystem::directory_iterator entries("/proc/" + std::to_string(pid) + "/fd");
    return static_cast<std::size_t>(std::distance(begin(entries), end(entries)));
}

// This side holds the clients' ends: room for `clients` of them, where the
// hard limit allows.
void hold_descriptors_for(std::size_t clients) {
    rlimit mine{};
    ::getrlimit(RLIMIT_NOFILE, &mine);
    if (mine.rlim_cur < 2 * clients && mine.rlim_max >= 2 * clients) {
        mine.rlim_cur = 2 * clients;
        ::setrlimit(RLIMIT_NOFILE, &mine);
    }
}

bool lower_descriptor_limit(unsigned long pid, rlim_t limit) {
    const rlimit lowered{limit, limit};
    return ::prlimit(static_cast<pid_t>(pid), RLIMIT_NOFILE, &lowered, nullptr) == 0;
}

// Clients that send half of their headers and wait hold a connection each for
// the request time only, and never all the descriptors: under a limit of
// 1,024, 1,100 of them leave the program answering again once they are let go.
// Whatever the limit, a quarter of it and at least 256 (half of one below 512)
// stay with the rest of the program.
TEST(OlixProcessTest, HalfSentHeadersNeitherHoldTheServerNorTakeEveryDescriptor) {
    struct Case {
        rlim_t limit;
        std::size_t clients;
        std::size_t connections;  // the most it may hold at once
    };
    const Case cases[] = {{1024, 1100, 1024 - 256}, {600, 400, 600 - 256}};
    hold_descriptors_for(1100);
    for (const auto& [limit, clients, connections] : cases) {
        TempHome home;
        HeadlessOlix olix(OLIX_BINARY, {}, {"--request-time-ms", "1500"});
        ASSERT_NE(olix.endpoint().port, 0) << olix.first_line();
        const Endpoint& endpoint = olix.endpoint();
        ASSERT_TRUE(lower_descriptor_limit(olix.pid(), limit));
        const std::size_t own = descriptors_of(olix.pid());

        std::vector<testing_support::RawConnection> held;
        for (std::size_t i = 0; i < clients; ++i) {
            held.emplace_back(endpoint.port);
        }
        std::size_t sent = 0;
        for (auto& connection : held) {
            sent += connection.connected(5s) &&
                    connection.write(endpoint.fill("GET / HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n"));
        }
        EXPECT_EQ(sent, clients) << limit;
        std::this_thread::sleep_for(500ms);  // while they are held
        EXPECT_LE(descriptors_of(olix.pid()), own + connections)
            << limit << ": descriptors are left for the rest";

        // A whole request waits for room, and is answered once the first of the
        // half-sent ones are let go.
        const Reply page = send(endpoint, {});
        EXPECT_EQ(page.status, 200) << limit << ": " << curl_easy_strerror(page.code);
        // One deadline for all, so that a server that holds them fails in seconds.
        const auto deadline = std::chrono::steady_clock::now() + 15s;
        std::size_t closed = 0;
        for (auto& connection : held) {
            connection.read("", std::max(0ms, std::chrono::duration_cast<std::chrono::milliseconds>(
                                                  deadline - std::chrono::steady_clock::now())));
            closed += connection.closed();
        }
        EXPECT_EQ(closed, clients) << limit << ": every half-sent request is let go";
        EXPECT_EQ(call(endpoint, "init_status", "").status, 200)
            << limit << ": the server still answers";
    }
}

// What a process holds in memory, in MiB.
std::size_t resident_mib(unsigned long pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmRSS:")) {
            return std::stoul(line.substr(6)) / 1024;
        }
    }
    return 0;
}

// "GET /" with a body is no request of the page's, and anyone may send it:
// under a limit of 1,024 descriptors, 800 of them whose bodies never end
// neither keep a command from its answer nor have their bodies kept.
TEST(OlixProcessTest, BodiesOnRequestsThatTakeNoneHoldNeitherTheServerNorItsMemory) {
    constexpr std::size_t clients = 800;
    constexpr rlim_t limit = 1024;
    hold_descriptors_for(clients);
    TempHome home;
    HeadlessOlix olix(OLIX_BINARY, {}, {"--request-time-ms", "1500"});
    ASSERT_NE(olix.endpoint().port, 0) << olix.first_line();
    const Endpoint& endpoint = olix.endpoint();
    ASSERT_TRUE(lower_descriptor_limit(olix.pid(), limit));
    const std::size_t before = resident_mib(olix.pid());

    std::vector<testing_support::RawConnection> held;
    for (std::size_t i = 0; i < clients; ++i) {
        held.emplace_back(endpoint.port);
    }
    const std::string part(256 * 1024, 'x');
    for (auto& connection : held) {
        // The server may refuse and stop reading at any point of this.
        if (connection.connected(5s) &&
            connection.write(endpoint.fill("GET / HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n"
                                           "Content-Length: 67108864\r\n\r\n"),
                             100ms)) {
            connection.write(part, 100ms);
        }
    }
    const auto started = std::chrono::steady_clock::now();
    const Reply answer = call(endpoint, "execute", R"({"query":"SELECT 1"})");
    EXPECT_EQ(answer.body, R"({"ok":[["1"]]})") << curl_easy_strerror(answer.code);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 15s);
    EXPECT_LT(resident_mib(olix.pid()), before + 64) << "MiB held for the bodies";
}

// Bodies that their clients abandon, with the token or without, and a large
// call that is answered: the memory they took is given back.
TEST(OlixProcessTest, MemoryThatBodiesTookComesBackOnceTheirClientsGo) {
    TempHome home;
    HeadlessOlix olix(OLIX_BINARY, {}, {"--request-time-ms", "1500"});
    ASSERT_NE(olix.endpoint().port, 0) << olix.first_line();
    const Endpoint& endpoint = olix.endpoint();
    // A million entries of 56 bytes: some 57 MiB of valid arguments.
    std::string large = R"({"query":"SELECT 1","x":[)";
    const std::string entry = "\"" + std::string(54, 'x') + "\"";
    for (int list = 0; list < 1000; ++list) {
        large += list == 0 ? "[" : ",[";
        for (int i = 0; i < 1000; ++i) {
            large += i == 0 ? entry : "," + entry;
        }
        large += "]";
    }
    large += "]}";
    struct Case {
        std::string name;
        std::string request;  // the line, then the headers after Host
        std::size_t clients;
        std::size_t sent;  // bytes of body each sends before it goes
    };
    const std::string token = "X-Olix-Token: {token}\r\n";
    const std::string of_64_mib = "Content-Length: 67108864\r\n";
    const Case cases[] = {
        {"page file", "GET / HTTP/1.1\r\n" + of_64_mib, 8, 40 << 20},
        {"command", "POST /ipc/execute HTTP/1.1\r\n" + token + of_64_mib, 8, 40 << 20},
        {"answered call",
         "POST /ipc/execute HTTP/1.1\r\n" + token +
             "Content-Length: " + std::to_string(large.size()) + "\r\n",
         1, large.size()},
    };
    EXPECT_EQ(call(endpoint, "execute", R"({"query":"SELECT 1"})").status, 200);
    const std::size_t before = resident_mib(olix.pid());
    const std::string chunk(1 << 20, 'x');
    for (const Case& c : cases) {
        std::vector<testing_support::RawConnection> clients;
        for (std::size_t i = 0; i < c.clients; ++i) {
            clients.emplace_back(endpoint.port);
            auto& client = clients.back();
            const std::size_t line_end = c.request.find("\r\n") + 2;
            const std::string head = c.request.substr(0, line_end) + "Host: 127.0.0.1:{port}\r\n" +
                                     c.request.substr(line_end) + "\r\n";
            if (!client.write(endpoint.fill(head))) {
                continue;
            }
            if (c.sent == large.size()) {
                client.write(large, 10s);
                continue;
            }
            for (std::size_t sent = 0; sent < c.sent && client.write(chunk, 2s);) {
                sent += chunk.size();
            }
        }
        if (c.sent == large.size()) {
            const std::string answer = clients[0].read("", 30s);
            EXPECT_TRUE(answer.ends_with("\r\n\r\n{\"ok\":[[\"1\"]]}")) << c.name << ": " << answer;
        }
        clients.clear();
        std::this_thread::sleep_for(1500ms);  // they are let go, then what they held
        EXPECT_LT(resident_mib(olix.pid()), before + 64) << c.name << ": MiB kept";
    }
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

std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// What a person typing options meets: the list of them, and a clear refusal
// before anything starts.
TEST(OlixProcessTest, TheCommandLineListsItsOptionsAndRefusesOthersWithTheList) {
    const TempHome home;
    const struct {
        std::vector<std::string> arguments;
        int exit_code;
        std::string said;  // on standard output for --help, else standard error
    } cases[] = {
        {{"--help"}, 0, "usage: olix [--help] [--live-screen] [--headless"},
        {{"--live-screen", "--port", "1"},
         2,
         "olix: --port and --test-control go with --headless\n"},
        {{"--live"}, 2, "olix: unknown argument --live\n"},
    };
    for (const auto& [arguments, exit_code, said] : cases) {
        const auto out = home.path() / "out.txt";
        const auto errors = home.path() / "errors.txt";
        std::vector<std::string> argv = {OLIX_BINARY};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        Child olix({argv, {{"DISPLAY", ""}}, {}, out, errors});
        ASSERT_TRUE(olix.problem().empty()) << olix.problem();
        const std::optional<int> status = olix.wait_status(std::chrono::seconds(10));
        ASSERT_TRUE(status && WIFEXITED(*status)) << arguments.front();
        EXPECT_EQ(WEXITSTATUS(*status), exit_code) << arguments.front();
        const std::string text = read_text(exit_code == 0 ? out : errors);
        EXPECT_NE(text.find(said), std::string::npos) << text;
        EXPECT_NE(text.find("  --live-screen   show the live speech-translation screen"),
                  std::string::npos)
            << text;
    }
}

mode_t mode_of(const std::filesystem::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// XDG_DATA_HOME a folder open to all (mode 1777), where another user came
// first: Olix must neither hand its history to that user nor write into what
// that user made, and says what to move away.
TEST(OlixProcessTest, ADataFolderOrHistoryThatIsNotTheUsersOwnIsRefusedAndNothingIsWrittenThere) {
    const OtherUser other;
    if (!other.made()) {
        GTEST_SKIP() << "needs root, to make another user";
    }
    using Plant = std::function<std::filesystem::path(const std::filesystem::path& data,
                                                      const std::filesystem::path& theirs)>;
    const auto own_loose_folder = [](const std::filesystem::path& data) {
        std::filesystem::create_directory(data);
        ::chmod(data.c_str(), 0777);
    };
    const auto link = [&](const std::filesystem::path& from, const std::filesystem::path& to) {
        std::filesystem::create_symlink(to, from);
        other.give(from);
        return from;
    };
    const struct {
        std::string what;
        Plant plant;  // answers the path that Olix must name
        std::string why;
    } cases[] = {
        {"the data folder is another user's",
         [&](const auto& data, const auto&) {
             std::filesystem::create_directory(data);
             ::chmod(data.c_str(), 0777);
             other.give(data);
             return data;
         },
         " belongs to another user (uid "},
        {"the data folder is a link to another user's folder",
         [&](const auto& data, const auto& theirs) { return link(data, theirs); },
         " is a symbolic link"},
        {"olix.db is a link to another user's file",
         [&](const auto& data, const auto& theirs) {
             own_loose_folder(data);
             return link(data / "olix.db", theirs / "theirs.db");
         },
         " is a symbolic link"},
        {"olix.db-wal is a link to another user's file",
         [&](const auto& data, const auto& theirs) {
             own_loose_folder(data);
             return link(data / "olix.db-wal", theirs / "theirs.db");
         },
         " is a symbolic link"},
        {"olix.db is another user's file",
         [&](const auto& data, const auto&) {
             own_loose_folder(data);
             write_file(data / "olix.db", "");
             ::chmod((data / "olix.db").c_str(), 0666);
             other.give(data / "olix.db");
             return data / "olix.db";
         },
         " belongs to another user (uid "},
        {"models is another user's folder",
         [&](const auto& data, const auto&) {
             own_loose_folder(data);
             std::filesystem::create_directory(data / "models");
             other.give(data / "models");
             return data / "models";
         },
         " belongs to another user (uid "},
        {"instance is a link to another user's folder",
         [&](const auto& data, const auto& theirs) {
             own_loose_folder(data);
             return link(data / "instance", theirs);
         },
         " is a symbolic link"},
    };
    for (const auto& [what, plant, why] : cases) {
        SCOPED_TRACE(what);
        const TempHome home;
        const auto shared = home.path() / "shared";
        std::filesystem::create_directory(shared);
        ::chmod(shared.c_str(), 01777);
        ::setenv("XDG_DATA_HOME", shared.c_str(), 1);
        const auto theirs = shared / "theirs";
        std::filesystem::create_directory(theirs);
        ::chmod(theirs.c_str(), 0777);
        write_file(theirs / "theirs.db", "");
        ::chmod((theirs / "theirs.db").c_str(), 0666);
        other.give(theirs);
        other.give(theirs / "theirs.db");
        const auto data = shared / "app.olix.desktop";
        const std::filesystem::path named = plant(data, theirs);
        const auto before = folder_snapshot(shared);

        const auto errors = home.path() / "errors.txt";
        {
            HeadlessOlix olix(OLIX_BINARY, errors);
            if (olix.endpoint().port != 0) {
                // It started: what the page would write first.
                call(olix.endpoint(), "execute",
                     R"json({"query": "CREATE TABLE olix (text TEXT)"})json");
                call(olix.endpoint(), "execute",
                     R"json({"query": "INSERT INTO olix VALUES ('a copied password')"})json");
            }
            const std::optional<int> status = olix.ended();
            EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 1)
                << "it runs on, or ended otherwise";
        }
        const std::string said = read_file(errors);
        EXPECT_NE(said.find(named.string() + why), std::string::npos) << said;
        EXPECT_NE(said.find("move it away"), std::string::npos) << said;
        EXPECT_EQ(folder_snapshot(shared), before);
        EXPECT_EQ(read_file(theirs / "theirs.db"), "");
    }
}

// A data folder of the user's own that others may write is made private, and
// the log says so; Olix then starts as usual.
TEST(OlixProcessTest, AnOwnDataFolderOpenToOthersIsMadePrivateAndUsed) {
    const TempHome home;
    std::filesystem::create_directories(home.data_dir() / "instance");
    ::chmod(home.data_dir().c_str(), 0777);
    ::chmod((home.data_dir() / "instance").c_str(), 0755);
    const auto errors = home.path() / "errors.txt";
    HeadlessOlix olix(OLIX_BINARY, errors);
    ASSERT_NE(olix.endpoint().port, 0) << olix.first_line() << read_file(errors);
    const Reply reply = call(olix.endpoint(), "execute", R"({"query": "SELECT 1"})");
    EXPECT_EQ(reply.body, R"({"ok":[["1"]]})");
    EXPECT_EQ(mode_of(home.data_dir()), 0700u);
    EXPECT_EQ(mode_of(home.data_dir() / "instance"), 0700u);
    EXPECT_TRUE(wait_until([&] {
        return read_file(errors).find(home.data_dir().string() +
                                      " was open to other users (mode 0777): Olix made it "
                                      "private (0700)") != std::string::npos;
    })) << read_file(errors);
}

}  // namespace
}  // namespace olix
