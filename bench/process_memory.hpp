#pragma once
// What a process and the processes it started hold in memory, read from
// /proc as a person would with smaps: PSS, its anonymous and file-backed
// parts, and RSS; and, as root, the pages the processes hold together, each
// counted once (/proc/PID/pagemap), which unlike PSS does not depend on what
// else runs.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <system_error>
#include <unordered_set>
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

// Pages in memory that the processes map, each counted once however many of
// them map it. Anonymous: private pages of no file; file: pages of files and
// memory the processes share.
struct DistinctPages {
    double mb = 0;
    double anon_mb = 0;
    double file_mb = 0;
    bool known = false;  // the frame numbers can be read (root only)
};

inline DistinctPages distinct_pages(const std::vector<int>& pids) {
    constexpr std::uint64_t present = 1ULL << 63;
    constexpr std::uint64_t file_or_shared = 1ULL << 61;
    constexpr std::uint64_t frame_bits = (1ULL << 55) - 1;
    const auto page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    std::unordered_set<std::uint64_t> anon;
    std::unordered_set<std::uint64_t> file;
    bool frame_seen = false;
    for (const int pid : pids) {
        const std::string dir = "/proc/" + std::to_string(pid);
        const int pagemap = ::open((dir + "/pagemap").c_str(), O_RDONLY | O_CLOEXEC);
        if (pagemap < 0) {
            continue;
        }
        std::istringstream maps(read_text(dir + "/maps"));
        std::vector<std::uint64_t> entries;
        for (std::string line; std::getline(maps, line);) {
            std::uint64_t from = 0;
            std::uint64_t to = 0;
            if (std::sscanf(line.c_str(), "%lx-%lx", &from, &to) != 2 ||
                line.ends_with("[vsyscall]")) {
                continue;
            }
            // In pieces: the engine reserves gigabytes it never touches.
            for (std::uint64_t at = from / page; at < to / page;) {
                entries.resize(std::min<std::uint64_t>(to / page - at, 1 << 16));
                const auto bytes = static_cast<ssize_t>(entries.size() * sizeof entries[0]);
                if (::pread(pagemap, entries.data(), bytes,
                            static_cast<off_t>(at * sizeof entries[0])) != bytes) {
                    break;
                }
                at += entries.size();
                for (const std::uint64_t entry : entries) {
                    const std::uint64_t frame = entry & frame_bits;
                    if ((entry & present) == 0 || frame == 0) {
                        continue;
                    }
                    frame_seen = true;
                    ((entry & file_or_shared) != 0 ? file : anon).insert(frame);
                }
            }
        }
        ::close(pagemap);
    }
    const double mb = static_cast<double>(page) / (1024 * 1024);
    return {.mb = static_cast<double>(anon.size() + file.size()) * mb,
            .anon_mb = static_cast<double>(anon.size()) * mb,
            .file_mb = static_cast<double>(file.size()) * mb,
            .known = frame_seen};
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
    if (const DistinctPages pages = distinct_pages(process_tree(root)); pages.known) {
        std::printf("  %-16s      %6.1f MB (anon %6.1f, file %6.1f)   each page once\n", "distinct",
                    pages.mb, pages.anon_mb, pages.file_mb);
    } else {
        std::printf("  %-16s  unknown (page frames are read as root)\n", "distinct");
    }
    return pss;
}

}  // namespace olix::bench
