// Running another program and reading what it prints, as the desktop tests
// ask xdotool and xclip: the answer taken, a child past its time ended with
// all it started, and the integers such programs answer with.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "child_process.hpp"
#include "test_support.hpp"
#include "wait.hpp"

namespace olix::testing_support {
namespace {

using namespace std::chrono_literals;

// Whether a process that has not ended has `text` in its command line (one
// that has ended and is not reaped yet has none).
bool running_with(const std::string& text) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        std::ifstream in(entry.path() / "cmdline", std::ios::binary);
        const std::string command_line((std::istreambuf_iterator<char>(in)), {});
        if (command_line.find(text) != std::string::npos) {
            return true;
        }
    }
    return false;
}

TEST(ParseI32Strict, AcceptsOnlyASignAndDigitsInRange) {
    const struct {
        const char* text;
        std::int32_t value;
    } cases[] = {
        {"48", 48},
        {"+7", 7},
        {"-12", -12},
        {"007", 7},
        {"-0", 0},
        {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"2147483648", 0},
        {"-2147483649", 0},
        {"99999999999999999999", 0},
        {"", 0},
        {"-", 0},
        {"+", 0},
        {"+-1", 0},
        {"4 8", 0},
        {" 48", 0},
        {"48\n", 0},
        {"48px", 0},
        {"0x30", 0},
        {"4.8", 0},
        {"\xd9\xa4", 0},  // an Arabic-Indic digit four
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_i32_strict(c.text), c.value) << '"' << c.text << '"';
    }
}

TEST(CommandStdout, AnswersTrimmedUtf8StdoutOfASuccessfulChild) {
    const struct {
        std::string program;
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {"printf", {"  48\\n"}, "48"},
        // U+3000 and U+00A0 around the text are white space too.
        {"printf", {"\\343\\200\\200Olix caf\\303\\251\\302\\240"}, "Olix caf\xc3\xa9"},
        {"sh", {"-c", "echo kept; echo dropped >&2"}, "kept"},
        {"sh", {"-c", "echo half; exit 3"}, ""},
        {"sh", {"-c", "kill -9 $$"}, ""},
        {"printf", {"ab\\377cd"}, ""},
        {"printf", {"\\300\\200"}, ""},  // an overlong NUL
        // Nothing to read on stdin: the child is not left waiting for us.
        {"sh", {"-c", "read line; echo \"[$line]\""}, "[]"},
        {"olix-no-such-program", {}, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(command_stdout(c.program, c.args, 10s), c.out) << c.program << ' ' << c.args[0];
    }
}

TEST(CommandStdout, GivesUpOnAChildPastItsLimitAndEndsWhatItStarted) {
    testing_support::TempHome home;
    const auto marker = home.path() / "late";
    // The grandchild keeps our pipe open; both must go when time is up.
    EXPECT_EQ(command_stdout("sh",
                             {"-c", "echo early; (sleep 2; touch '" + marker.string() +
                                        "') & sleep 60; echo late"},
                             300ms),
              "");
    // Once nothing that names the mark runs any more, none can leave it later.
    wait_until([&] { return !running_with(marker.string()); });
    EXPECT_FALSE(std::filesystem::exists(marker));
}

}  // namespace
}  // namespace olix::testing_support
