// Runs the test page in a process of its own: `page_runner SCENARIO INPUT-JSON`
// prints what the page reported as one line of JSON.

#include <cstdio>
#include <cstdlib>

#include "harness.hpp"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: page_runner SCENARIO INPUT-JSON\n");
        return 2;
    }
    const auto input = nlohmann::json::parse(argv[2], nullptr, false);
    // Ends the way the program does: at once, with the application still built,
    // so that whatever must reach the disk has to get there without a teardown.
    const auto report = [](const olix::desktop_test::Outcome& outcome) {
        if (!outcome.code) {
            std::printf("start failed: %s\n", outcome.code.error().message().c_str());
            std::fflush(stdout);
            std::_Exit(3);
        }
        if (!outcome.reported) {
            std::printf("the page never reported back\n");
            std::fflush(stdout);
            std::_Exit(4);
        }
        std::printf("%s\n", outcome.result.dump().c_str());
        std::fflush(stdout);
        std::_Exit(*outcome.code);
    };
    olix::desktop_test::run_page({.scenario = argv[1], .input = input, .finished = report});
    return 5;  // not reached
}
