#pragma once
// How long each thread of a process tree has run and how often it was
// scheduled in (a wake-up), from /proc/PID/task/TID/schedstat.

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "process_memory.hpp"

namespace olix::bench {

struct ThreadTime {
    std::string name;  // process/thread
    double ns = 0;     // on a CPU
    long slices = 0;   // times scheduled in
};

// Every thread of these processes by its id.
inline std::map<std::string, ThreadTime> threads_of(const std::vector<int>& pids) {
    std::map<std::string, ThreadTime> threads;
    for (const int pid : pids) {
        std::error_code error;
        const std::string process = process_name(pid);
        for (const auto& task :
             std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
            std::istringstream figures(read_text(task.path() / "schedstat"));
            ThreadTime thread;
            double wait_ns = 0;
            if (figures >> thread.ns >> wait_ns >> thread.slices) {
                std::string name = read_text(task.path() / "comm");
                thread.name = process + "/" + name.substr(0, name.find('\n'));
                threads[task.path().filename().string()] = thread;
            }
        }
    }
    return threads;
}

inline std::map<std::string, ThreadTime> threads_of_tree(int root) {
    return threads_of(process_tree(root));
}

// What each thread ran between two readings (threads that ended are gone from
// the later one), and the sum over them in `sum`.
inline std::vector<ThreadTime> threads_between(const std::map<std::string, ThreadTime>& before,
                                               const std::map<std::string, ThreadTime>& after,
                                               ThreadTime& sum) {
    std::vector<ThreadTime> ran;
    sum = {};
    for (const auto& [id, now] : after) {
        const auto then = before.find(id);
        ThreadTime delta = now;
        if (then != before.end()) {
            delta.ns -= then->second.ns;
            delta.slices -= then->second.slices;
        }
        sum.ns += delta.ns;
        sum.slices += delta.slices;
        if (delta.slices > 0) {
            ran.push_back(delta);
        }
    }
    return ran;
}

}  // namespace olix::bench
