// Prints for each text of the detection files (language, source or bucket,
// text per line) a fingerprint of the detector's features: the same
// fingerprint means the detector sees the two texts alike, whatever the order
// of their words. "-" for a text without features. For the evaluation's
// overlap check (check_overlap.py, make_eval.py).
//
//   detection_fingerprints FILE...

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "translate/text_features.hpp"
#include "tsv_field.hpp"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE...\n", argv[0]);
        return 2;
    }
    for (int a = 1; a < argc; ++a) {
        std::ifstream in(argv[a]);
        std::string line;
        while (std::getline(in, line)) {
            const auto row = olix::bench::split_row(line);
            const auto features =
                row ? olix::translate::text_features(olix::bench::unescape(row->text))
                    : std::nullopt;
            if (!features || features->hashes.empty()) {
                std::printf("-\n");
                continue;
            }
            std::vector<std::uint32_t> hashes = features->hashes;
            std::sort(hashes.begin(), hashes.end());
            std::uint64_t fingerprint = 0xCBF29CE484222325ULL;
            for (const std::uint32_t hash : hashes) {
                fingerprint = (fingerprint ^ hash) * 0x100000001B3ULL;
            }
            std::printf("%016llx\n", static_cast<unsigned long long>(fingerprint));
        }
    }
    return 0;
}
