#pragma once
// What a process and the processes it started hold in memory, read from
// /proc as a person would with smaps: PSS, its anonymous and file-backed
// parts, and RSS.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

namespace olix::bench {

inline std::string read_text(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The process and everything it started, children first found by their parent.
inline std::vector<int> process_tree(int root) {
    std::vector<int> tree{root};
    for (std::size_t i = 0; i < tree.size(); ++i) {
        std::error_code error;
        for (const auto& task : std::filesystem::directory_iterator(
                 "/proc/" + std::to_string(tree[i]) + "/task", error)) {
            std::istringstream children(read_text(task.path() / "children"));
            for (int child = 0; children >> child;) {
                tree.push_back(child);
            }
        }
    }
    return tree;
}

inline std::string process_name(int pid) {
    std::string name = read_text("/proc/" + std::to_string(pid) + "/comm");
    return name.substr(0, name.find('\n'));
}

// The figures of smaps_rollup by their names, in MB.
inline std::map<std::string, double> rollup(int pid) {
    std::map<std::string, double> figures;
    std::istringstream lines(read_text("/proc/" + std::to_string(pid) + "/smaps_rollup"));
    for (std::string line; std::getline(lines, line);) {
        const auto colon = line.find(':');
        if (colon != std::string::npos && line.find(" kB") != std::string::npos) {
            figures[line.substr(0, colon)] = std::atof(line.c_str() + colon + 1) / 1024;
        }
    }
    return figures;
}

// Prints each process's PSS (anonymous and file-backed parts) and returns the sum in MB.
inline double report_memory(const char* when, int root) {
    double pss = 0;
    double rss = 0;
    std::printf("%s\n", when);
    for (const int pid : process_tree(root)) {
        auto figures = rollup(pid);
        if (figures.empty()) {
            continue;
        }
        std::printf("  %-16s PSS %6.1f MB (anon %6.1f, file %6.1f)   RSS %6.1f MB\n",
                    process_name(pid).c_str(), figures["Pss"], figures["Pss_Anon"],
                    figures["Pss_File"], figures["Rss"]);
        pss += figures["Pss"];
        rss += figures["Rss"];
    }
    std::printf("  %-16s PSS %6.1f MB                            RSS %6.1f MB\n", "sum", pss, rss);
    return pss;
}

}  // namespace olix::bench
