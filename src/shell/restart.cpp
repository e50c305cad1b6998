#include "shell/restart.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace olix::shell {

Result<> replace_process(const RestartCommand& command) {
    std::vector<std::string> words = command.arguments;
    if (words.empty()) {
        words.push_back(command.executable);
    }
    std::vector<char*> argv;
    for (auto& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    ::execv(command.executable.c_str(), argv.data());
    return fail(std::string("cannot restart: ") + std::strerror(errno));
}

}  // namespace olix::shell
