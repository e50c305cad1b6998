// How long a short statement waits while endless ones keep coming: the
// statement threads as the program runs them (its own limits), fed endless
// queries at a steady rate, and about every second (a random part keeps it
// out of step with the stream) a SELECT 1 whose time to answer is printed,
// with what became of the endless ones.
//
//   bench_statement_stream [rate/s] [warm-up s] [probes] [cap s]
//                          (defaults: 8 a second, 10 s, 5 probes, 120 s)

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "database/database.hpp"
#include "database/statement_pool.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr const char* endless_count =
    "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT count(*) FROM c";

struct Outcome {
    Clock::time_point sent;
    Clock::time_point answered;        // set before the answer
    std::promise<std::string> answer;  // "ok", or the error

    void set(std::string text) {
        answered = Clock::now();
        answer.set_value(std::move(text));
    }
};

std::shared_ptr<Outcome> send(olix::StatementPool& pool, const std::filesystem::path& dir,
                              const char* query) {
    auto outcome = std::make_shared<Outcome>();
    outcome->sent = Clock::now();
    pool.spawn(
        [&pool, dir, query, outcome] {
            const auto json = olix::execute_json(dir, query, {}, pool.limits());
            outcome->set(json ? "ok" : json.error().message());
        },
        [outcome](const olix::Error& refused) { outcome->set(refused.message()); });
    return outcome;
}

}  // namespace

int main(int argc, char** argv) {
    const double rate = argc > 1 ? std::atof(argv[1]) : 8.0;
    const auto warm_up = std::chrono::seconds(argc > 2 ? std::atoi(argv[2]) : 10);
    const int probes = argc > 3 ? std::atoi(argv[3]) : 5;
    const auto cap = std::chrono::seconds(argc > 4 ? std::atoi(argv[4]) : 120);

    std::string pattern = (std::filesystem::temp_directory_path() / "olix-bench-XXXXXX").string();
    const std::filesystem::path dir = ::mkdtemp(pattern.data());
    if (!olix::execute(dir, "SELECT 1", {})) {
        std::fprintf(stderr, "execute failed\n");
        return 1;
    }
    olix::StatementPool pool;

    std::atomic<bool> streaming{true};
    std::mutex mutex;
    std::vector<std::shared_ptr<Outcome>> endless;
    std::thread stream([&] {
        const auto every = std::chrono::duration_cast<Clock::duration>(1s / rate);
        auto next = Clock::now();
        while (streaming) {
            auto sent = send(pool, dir, endless_count);
            {
                std::lock_guard lock(mutex);
                endless.push_back(std::move(sent));
            }
            next += every;
            std::this_thread::sleep_until(next);
        }
    });

    std::this_thread::sleep_for(warm_up);
    std::vector<std::shared_ptr<Outcome>> sent;
    std::vector<std::future<std::string>> answers;
    std::mt19937 random(1);
    std::uniform_int_distribution<int> step(0, 249);
    for (int i = 0; i < probes; ++i) {
        sent.push_back(send(pool, dir, "SELECT 1"));
        answers.push_back(sent.back()->answer.get_future());
        std::this_thread::sleep_for(1s + std::chrono::milliseconds(step(random)));
    }
    std::printf("endless statements at %.1f a second, SELECT 1 about every second after %lld s\n",
                rate, static_cast<long long>(warm_up.count()));
    std::vector<double> waits;
    const auto deadline = sent.front()->sent + cap;
    for (int i = 0; i < probes; ++i) {
        if (answers[i].wait_until(deadline) != std::future_status::ready) {
            std::printf("SELECT 1 #%d: no answer within %lld s\n", i + 1,
                        static_cast<long long>(cap.count()));
            continue;
        }
        const std::string answer = answers[i].get();
        const double ms =
            std::chrono::duration<double, std::milli>(sent[i]->answered - sent[i]->sent).count();
        std::printf("SELECT 1 #%d: %s after %.0f ms\n", i + 1, answer.c_str(), ms);
        if (answer == "ok") {
            waits.push_back(ms);
        }
    }
    streaming = false;
    stream.join();

    std::map<std::string, int> ends;
    std::size_t waiting = 0;
    for (auto& outcome : endless) {
        auto answer = outcome->answer.get_future();
        if (answer.wait_for(0s) == std::future_status::ready) {
            ++ends[answer.get()];
        } else {
            ++waiting;
        }
    }
    std::printf("endless statements sent: %zu, still running or waiting: %zu\n", endless.size(),
                waiting);
    for (const auto& [answer, count] : ends) {
        std::printf("  %5d  %s\n", count, answer.c_str());
    }
    if (!waits.empty()) {
        std::printf("SELECT 1 answered with its row: %zu of %d, longest %.0f ms\n", waits.size(),
                    probes, *std::max_element(waits.begin(), waits.end()));
    }
    std::fflush(stdout);
    std::filesystem::remove_all(dir);
    // What still runs or waits would take up to 30 s to be stopped.
    std::_Exit(0);
}
