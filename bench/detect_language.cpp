// Language detection over the evaluation texts of bench/detection/eval.tsv
// (language, length bucket, text): per bucket the share answered right, the
// share "unknown", the median confidence of right answers and of wrong ones
// (a language named wrongly), the share of wrong ones below 0.5, how far the
// confidence is from the share right, and the time per call. Then the share
// right and wrong by length and by language, with the packaged library the
// program used before beside ours when the benchmark is built with it.
//
//   bench_detect_language [eval.tsv] [threads]

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tsv_field.hpp"
#ifdef OLIX_BENCH_PACKAGED_DETECTOR
#include "detection/packaged_detector.hpp"
#endif
#include "translate/detect_language.hpp"
#include "translate/language_codes.hpp"

namespace {

struct Sample {
    std::string lang;
    std::string bucket;
    std::string text;
};

using olix::bench::unescape;

std::vector<Sample> read_samples(const std::string& path) {
    std::vector<Sample> samples;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        const auto row = olix::bench::split_row(line);
        if (!row) {
            continue;
        }
        samples.push_back({std::string(olix::translate::two_letter_code(row->language)),
                           std::string(row->middle), unescape(row->text)});
    }
    return samples;
}

double median(std::vector<double> values) {
    if (values.empty()) {
        return 0.0;
    }
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Expected calibration error over ten confidence bins: how far the share
// right in each bin is from the confidence given, weighted by the bin's size.
double calibration_error(const std::vector<double>& right, const std::vector<double>& wrong,
                         std::size_t unknown) {
    std::array<double, 10> confidence{};
    std::array<double, 10> hits{};
    std::array<double, 10> count{};
    const auto add = [&](double c, double hit) {
        const auto bin = static_cast<std::size_t>(std::min(9.0, std::max(0.0, c * 10.0)));
        confidence[bin] += c;
        hits[bin] += hit;
        count[bin] += 1;
    };
    for (const double c : right) {
        add(c, 1.0);
    }
    for (const double c : wrong) {
        add(c, 0.0);
    }
    for (std::size_t i = 0; i < unknown; ++i) {
        add(0.0, 0.0);
    }
    const double total = static_cast<double>(right.size() + wrong.size() + unknown);
    double error = 0;
    for (std::size_t bin = 0; bin < 10; ++bin) {
        if (count[bin] > 0) {
            error += std::abs(confidence[bin] - hits[bin]) / total;
        }
    }
    return error;
}

struct Outcome {
    bool right = false;
    bool unknown = false;
    double confidence = 0.0;
    double micros = 0.0;
    std::string answer;
    std::string packaged;  // the packaged library's answer, empty without it
};

constexpr const char* bucket_names[] = {"short", "medium", "long"};

struct Tally {
    int texts = 0;
    int right = 0;
    int wrong = 0;
    int packaged_right = 0;
    int packaged_wrong = 0;
};

std::string percent(int part, int whole) {
    if (whole == 0) {
        return "-";
    }
    char out[16];
    std::snprintf(out, sizeof out, "%.1f %%", whole == 0 ? 0.0 : 100.0 * part / whole);
    return out;
}

// Right and wrong (a language named wrongly) by length, and right by
// language and length, ours beside the packaged library's.
void print_side_by_side(const std::vector<Sample>& samples, const std::vector<Outcome>& outcomes,
                        bool packaged) {
    std::map<std::string, std::map<std::string, Tally>> by_language;
    std::map<std::string, Tally> by_bucket;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const Outcome& o = outcomes[i];
        for (Tally* tally :
             {&by_bucket[samples[i].bucket], &by_language[samples[i].lang][samples[i].bucket]}) {
            ++tally->texts;
            tally->right += o.right ? 1 : 0;
            tally->wrong += !o.right && !o.unknown ? 1 : 0;
            tally->packaged_right += o.packaged == samples[i].lang ? 1 : 0;
            tally->packaged_wrong +=
                o.packaged != samples[i].lang && o.packaged != "unknown" ? 1 : 0;
        }
    }
    const auto theirs = [&](int n, int whole) {
        return packaged ? percent(n, whole) : std::string("-");
    };
    std::printf("\n| bucket | texts | right | wrong | packaged right | packaged wrong |\n");
    std::printf("|---|---|---|---|---|---|\n");
    for (const char* bucket : bucket_names) {
        const Tally& t = by_bucket[bucket];
        std::printf("| %s | %d | %s | %s | %s | %s |\n", bucket, t.texts,
                    percent(t.right, t.texts).c_str(), percent(t.wrong, t.texts).c_str(),
                    theirs(t.packaged_right, t.texts).c_str(),
                    theirs(t.packaged_wrong, t.texts).c_str());
    }
    std::printf(
        "\n| language | short | packaged | medium | packaged | long | packaged | long wrong "
        "|\n|---|---|---|---|---|---|---|---|\n");
    for (auto& [lang, buckets] : by_language) {
        std::printf("| %s |", lang.c_str());
        for (const char* bucket : bucket_names) {
            const Tally& t = buckets[bucket];
            std::printf(" %s | %s |", percent(t.right, t.texts).c_str(),
                        theirs(t.packaged_right, t.texts).c_str());
        }
        std::printf(" %s |\n", percent(buckets["long"].wrong, buckets["long"].texts).c_str());
    }
}

}  // namespace

int main(int argc, char** argv) {
    const std::string path = argc > 1 ? argv[1] : OLIX_DETECTION_EVAL;
    const int threads = argc > 2 ? std::max(1, std::stoi(argv[2])) : 1;
    const std::vector<Sample> samples = read_samples(path);
    if (samples.empty()) {
        std::fprintf(stderr, "no evaluation texts in %s\n", path.c_str());
        return 1;
    }
    std::vector<Outcome> outcomes(samples.size());
    // Each thread detects a share of the texts; the timing is per call.
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            for (std::size_t i = static_cast<std::size_t>(t); i < samples.size();
                 i += static_cast<std::size_t>(threads)) {
                const auto start = std::chrono::steady_clock::now();
                const olix::translate::DetectedLanguage detected =
                    olix::translate::detect_language(samples[i].text);
                const auto end = std::chrono::steady_clock::now();
                outcomes[i] = {detected.code == samples[i].lang,
                               detected.code == "unknown",
                               detected.confidence,
                               std::chrono::duration<double, std::micro>(end - start).count(),
                               detected.code,
                               ""};
            }
        });
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    bool packaged = false;
#ifdef OLIX_BENCH_PACKAGED_DETECTOR
    packaged = true;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        outcomes[i].packaged = olix::bench::packaged_detect(samples[i].text);
    }
#endif

    std::printf("%zu texts, %d thread(s)\n\n", samples.size(), threads);
    std::printf(
        "| bucket | texts | right | unknown | median confidence right | median "
        "confidence wrong | wrong below 0.5 | calibration error | median time per call "
        "| p90 time |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|---|\n");
    for (const char* bucket : bucket_names) {
        std::vector<double> right_conf;
        std::vector<double> wrong_conf;
        std::vector<double> times;
        int unknown = 0;
        for (std::size_t i = 0; i < samples.size(); ++i) {
            if (samples[i].bucket != bucket) {
                continue;
            }
            // A wrong answer is a language named wrongly; "unknown" is counted apart.
            if (outcomes[i].right) {
                right_conf.push_back(outcomes[i].confidence);
            } else if (!outcomes[i].unknown) {
                wrong_conf.push_back(outcomes[i].confidence);
            }
            unknown += outcomes[i].unknown ? 1 : 0;
            times.push_back(outcomes[i].micros);
        }
        const double n = static_cast<double>(times.size());
        std::sort(times.begin(), times.end());
        const auto wrong_low =
            std::count_if(wrong_conf.begin(), wrong_conf.end(), [](double c) { return c < 0.5; });
        std::printf(
            "| %s | %zu | %.1f %% | %.1f %% | %.2f | %.2f | %.0f %% | %.3f | %.1f us | %.1f us |\n",
            bucket, times.size(), 100.0 * static_cast<double>(right_conf.size()) / n,
            100.0 * unknown / n, median(right_conf), median(wrong_conf),
            wrong_conf.empty()
                ? 0.0
                : 100.0 * static_cast<double>(wrong_low) / static_cast<double>(wrong_conf.size()),
            calibration_error(right_conf, wrong_conf, static_cast<std::size_t>(unknown)),
            median(times), times.empty() ? 0.0 : times[times.size() * 9 / 10]);
    }
    print_side_by_side(samples, outcomes, packaged);
    // Where the wrong answers go, for tuning.
    if (std::getenv("OLIX_DETECTION_CONFUSIONS") != nullptr) {
        std::map<std::string, int> confusions;
        for (std::size_t i = 0; i < samples.size(); ++i) {
            if (!outcomes[i].right) {
                ++confusions[samples[i].bucket + " " + samples[i].lang + "->" + outcomes[i].answer];
            }
        }
        std::vector<std::pair<int, std::string>> sorted;
        for (const auto& [key, n] : confusions) {
            sorted.emplace_back(n, key);
        }
        std::sort(sorted.rbegin(), sorted.rend());
        for (std::size_t i = 0; i < sorted.size() && i < 40; ++i) {
            std::printf("%5d %s\n", sorted[i].first, sorted[i].second.c_str());
        }
    }
    return 0;
}
