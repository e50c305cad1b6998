// Counts the detector's features in training texts (language, source, text
// per line, as make_corpus.py writes them), with the detector's own feature
// code, and prints per language its totals and its most frequent features
// for train_model.py, apart for each main script of its texts (a language
// written in two scripts is two sets of counts):
//   L <code>:<script> <feature total> <distinct features> <texts whose main script is 0..24>
//   F <hash> <count>
//
//   detection_count_features KEEP FILE...

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "translate/text_features.hpp"
#include "tsv_field.hpp"

namespace {

struct Counts {
    std::unordered_map<std::uint32_t, std::uint64_t> features;
    std::uint64_t total = 0;
    std::array<std::uint64_t, olix::translate::script_count> scripts{};
};

using olix::bench::unescape;

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s KEEP FILE...\n", argv[0]);
        return 2;
    }
    const std::size_t keep = std::stoul(argv[1]);
    std::map<std::string, Counts> languages;
    for (int a = 2; a < argc; ++a) {
        std::ifstream in(argv[a]);
        std::string line;
        while (std::getline(in, line)) {
            const auto row = olix::bench::split_row(line);
            if (!row) {
                continue;
            }
            const auto features = olix::translate::text_features(unescape(row->text));
            if (!features) {
                continue;
            }
            Counts& counts =
                languages[std::string(row->language) + ":" + std::to_string(features->dominant)];
            for (const std::uint32_t hash : features->hashes) {
                ++counts.features[hash];
            }
            counts.total += features->hashes.size();
            ++counts.scripts[features->dominant];
        }
    }
    for (const auto& [code, counts] : languages) {
        std::printf("L %s %llu %zu", code.c_str(), static_cast<unsigned long long>(counts.total),
                    counts.features.size());
        for (const std::uint64_t n : counts.scripts) {
            std::printf(" %llu", static_cast<unsigned long long>(n));
        }
        std::printf("\n");
        std::vector<std::pair<std::uint64_t, std::uint32_t>> top;
        top.reserve(counts.features.size());
        for (const auto& [hash, n] : counts.features) {
            top.emplace_back(n, hash);
        }
        const std::size_t kept = std::min(keep, top.size());
        std::partial_sort(top.begin(), top.begin() + static_cast<std::ptrdiff_t>(kept), top.end(),
                          [](const auto& x, const auto& y) {
                              return x.first != y.first ? x.first > y.first : x.second < y.second;
                          });
        for (std::size_t i = 0; i < kept; ++i) {
            std::printf("F %u %llu\n", top[i].second,
                        static_cast<unsigned long long>(top[i].first));
        }
    }
    return 0;
}
