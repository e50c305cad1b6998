// Sub-word merging of one long word against a merge table of about 100,000
// pairs, for words of 1,000, 10,000 and 100,000 characters, and the whole
// encoding of the longest. With --reference the first algorithm, which scans
// the whole word again after every merge, runs on the shorter words too.
//
//   bench_tokenize [--reference] [runs]      (default: 5 runs, median printed)

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "bpe_reference.hpp"
#include "translate/bpe_merge.hpp"
#include "translate/tokenize.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using olix::translate::MergePair;
using olix::translate::MergeRanks;
using olix::translate::TokenTables;

constexpr std::string_view mark = "\xE2\x96\x81";

// A table shaped like a trained one: every pair of letters, then longer pieces
// made of two known ones, shorter pieces ranking first; the mark joins every
// letter early.
TokenTables make_tables(std::mt19937_64& random) {
    TokenTables tables;
    std::vector<std::string> known;
    std::uint64_t rank = 0;
    const auto add = [&](const std::string& left, const std::string& right) {
        if (tables.merge_ranks.try_emplace(MergePair{left, right}, rank).second) {
            ++rank;
            known.push_back(left + right);
            tables.vocab.try_emplace(left + right, static_cast<std::uint32_t>(rank + 100));
        }
    };
    tables.vocab.try_emplace(std::string(mark), 0);
    tables.vocab.try_emplace("<unk>", 3);
    tables.vocab.try_emplace("__en__", 4);
    for (char a = 'a'; a <= 'z'; ++a) {
        tables.vocab.try_emplace(std::string(1, a), static_cast<std::uint32_t>(a));
        add(std::string(mark), std::string(1, a));
    }
    for (char a = 'a'; a <= 'z'; ++a) {
        for (char b = 'a'; b <= 'z'; ++b) {
            add(std::string(1, a), std::string(1, b));
        }
    }
    while (rank < 100'000) {
        const std::string left = known[random() % known.size()];
        const std::string right = known[random() % known.size()];
        if (left.size() + right.size() <= 8 && left.find(mark) == std::string::npos &&
            right.find(mark) == std::string::npos) {
            add(left, right);
        }
    }
    return tables;
}

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// CPU time of this thread: on a shared machine the wall clock also counts the
// time other programs had the core.
double thread_cpu_ms() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

struct Figure {
    double wall_ms = 0;
    double cpu_ms = 0;
};

template <class Run>
Figure median_ms(int runs, Run&& run) {
    std::vector<double> walls;
    std::vector<double> cpus;
    for (int i = 0; i < runs; ++i) {
        const double cpu = thread_cpu_ms();
        const auto start = Clock::now();
        run();
        walls.push_back(ms_since(start));
        cpus.push_back(thread_cpu_ms() - cpu);
    }
    std::sort(walls.begin(), walls.end());
    std::sort(cpus.begin(), cpus.end());
    return {walls[walls.size() / 2], cpus[cpus.size() / 2]};
}

struct Word {
    const char* kind;
    std::string (*make)(std::mt19937_64&, std::size_t);
};

std::string random_letters(std::mt19937_64& random, std::size_t length) {
    std::string word(mark);
    for (std::size_t i = 0; i < length; ++i) {
        word += static_cast<char>('a' + random() % 26);
    }
    return word;
}

std::string one_letter(std::mt19937_64&, std::size_t length) {
    return std::string(mark) + std::string(length, 'a');
}

std::string unmerged(std::mt19937_64&, std::size_t length) {
    std::string word(mark);
    for (std::size_t i = 0; i < length; ++i) {
        word += "\xE6\x97\xA5";  // a character no pair holds
    }
    return word;
}

}  // namespace

int main(int argc, char** argv) {
    bool reference = false;
    int runs = 5;
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--reference") {
            reference = true;
        } else {
            runs = std::max(1, std::atoi(argv[i]));
        }
    }
    std::mt19937_64 random(16);
    const TokenTables tables = make_tables(random);
    std::printf("merge table: %zu pairs; median of %d runs\n\n", tables.merge_ranks.size(), runs);
    std::printf("| word | characters | pieces | merging | CPU | first algorithm | CPU |\n");
    std::printf("|---|---|---|---|---|---|---|\n");
    const Word words[] = {{"random letters", random_letters},
                          {"one letter repeated", one_letter},
                          {"no pair merges", unmerged}};
    for (const Word& word : words) {
        for (const std::size_t length : {1'000u, 10'000u, 100'000u}) {
            const std::string text = word.make(random, length);
            std::size_t pieces = 0;
            const Figure fast = median_ms(runs, [&] {
                pieces = olix::translate::merge_pieces(tables.merge_ranks, text).size();
            });
            std::string old = " | ";
            if (reference && length <= 10'000) {
                const Figure slow = median_ms(runs, [&] {
                    if (olix::translate::reference::merge_pieces(tables.merge_ranks, text).size() !=
                        pieces) {
                        std::fprintf(stderr, "the two algorithms differ\n");
                        std::exit(1);
                    }
                });
                char figure[32];
                std::snprintf(figure, sizeof figure, "%.1f ms | %.1f ms", slow.wall_ms,
                              slow.cpu_ms);
                old = figure;
            }
            std::printf("| %s | %zu | %zu | %.2f ms | %.2f ms | %s |\n", word.kind, length + 1,
                        pieces, fast.wall_ms, fast.cpu_ms, old.c_str());
        }
    }
    const std::string text = random_letters(random, 100'000);
    const Figure encode = median_ms(runs, [&] {
        if (!olix::translate::encode_source(tables, text.substr(mark.size()), "en")) {
            std::fprintf(stderr, "encoding failed\n");
            std::exit(1);
        }
    });
    std::printf("\nencode_source of one 100,000-letter word: %.2f ms (CPU %.2f ms)\n",
                encode.wall_ms, encode.cpu_ms);
    return 0;
}
