// The real headless olix translating with generated models, its model hub on
// loopback: translations that wait on the model's load hold up no worker and
// no thread of the blocking pool, callers that wait on one load share its
// outcome, a failed one included, and init_status says "ready" only with the
// models the preparation loads.

#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "capture_pulse_server.hpp"
#include "files.hpp"
#include "http_client.hpp"
#include "loopback_listener.hpp"
#include "olix_process.hpp"
#include "test_support.hpp"
#include "tls_test_server.hpp"
#include "translator_fixture.hpp"
#include "wait.hpp"

namespace olix {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace testing_support;

const fs::path generated = OLIX_TRANSLATOR_MODELS;

// A hub that accepts connections and never answers, counting them.
class HangingHub {
public:
    HangingHub() {
        if (::pipe(stop_) != 0) {
            std::perror("pipe");
        }
        accepting_ = std::thread([this] {
            for (;;) {
                pollfd watched[2] = {{listener_.fd(), POLLIN, 0}, {stop_[0], POLLIN, 0}};
                if (::poll(watched, 2, -1) < 0 || (watched[1].revents & POLLIN) != 0) {
                    return;
                }
                if (const int client = ::accept(listener_.fd(), nullptr, nullptr); client >= 0) {
                    held_.push_back(client);
                    ++accepted_;
                }
            }
        });
    }
    ~HangingHub() {
        const char byte = 0;
        [[maybe_unused]] const auto ignored = ::write(stop_[1], &byte, 1);
        accepting_.join();
        for (const int client : held_) {
            ::close(client);
        }
        ::close(stop_[0]);
        ::close(stop_[1]);
    }
    HangingHub(const HangingHub&) = delete;
    HangingHub& operator=(const HangingHub&) = delete;

    std::string url() const {
        return "https://127.0.0.1:" + std::to_string(listener_.port()) + "/";
    }
    int accepted() const { return accepted_; }

private:
    LoopbackListener listener_;
    int stop_[2] = {-1, -1};
    std::vector<int> held_;  // only the accepting thread touches it until the end
    std::atomic<int> accepted_{0};
    std::thread accepting_;
};

json answer(const HeadlessOlix& olix, const std::string& command,
            const json& args = json::object()) {
    return json::parse(call(olix.endpoint(), command, args.dump()).body, nullptr, false);
}

// What init_status answers once the preparation has ended.
std::string final_status(const HeadlessOlix& olix) {
    std::string status;
    wait_until([&] {
        status = answer(olix, "init_status").value("ok", "");
        return status == "ready" || status.starts_with("failed: ");
    });
    return status;
}

class TranslatorProcessTest : public testing::Test {
protected:
    fs::path models() const { return home_.data_dir() / "models"; }
    fs::path model_dir() const { return models() / "m2m100"; }

    // The speech files stay out of reach; the translator's come from `hub`.
    void use_hub(const std::string& hub, const std::string& ca_file, int timeout_seconds = 30,
                 bool preload = false) {
        const json settings = {{"base_url", "https://127.0.0.1:9/models"},
                               {"ca_file", ca_file},
                               {"timeout_seconds", timeout_seconds},
                               {"translator_hub_url", hub},
                               {"translator_owner", "test"},
                               {"preloadTranslator", preload}};
        write_file(home_.path() / "config" / "app.olix.desktop" / "models.json", settings.dump());
    }

    // Sends `count` translations of "hello world" into French at once; the
    // answers arrive in `answers`, counted by `answered`.
    std::vector<std::thread> translate_together(const HeadlessOlix& olix, std::size_t count) {
        answers_.assign(count, json());
        std::vector<std::thread> threads;
        for (std::size_t i = 0; i < count; ++i) {
            threads.emplace_back([this, &olix, i] {
                const json args = {{"text", "hello world"},
                                   {"lang", "en"},
                                   {"confidence", 1.0},
                                   {"targets", {"fr"}}};
                answers_[i] = json::parse(call(olix.endpoint(), "translate_text", args.dump()).body,
                                          nullptr, false);
                ++answered_;
            });
        }
        return threads;
    }

    TempHome home_;
    std::vector<json> answers_;
    std::atomic<int> answered_{0};
};

TEST_F(TranslatorProcessTest, TranslationsWaitingOnTheLoadHoldUpNoWorker) {
    TlsTestServer hub(home_.path());
    const std::string config_path = "/test/m2m100_418M/resolve/main/config.json";
    const auto held = std::make_shared<Gate>();
    hub.answer(config_path, HttpsAnswer(200, whole(translator_config), {}, std::nullopt, held));
    write_translator_files(generated / "good", model_dir(), false);
    use_hub(hub.url("/"), hub.ca_file().string());

    HeadlessOlix olix;
    ASSERT_NE(olix.endpoint().port, 0) << olix.first_line();
    // By then the runtime library that comes with the program is in place.
    ASSERT_TRUE(final_status(olix).starts_with("failed: ")) << final_status(olix);
    // More translations than the runtime has workers, on any machine.
    std::vector<std::thread> threads = translate_together(olix, 12);
    ASSERT_TRUE(hub.wait_for_request(config_path));

    // The load is held at the hub, so no translation can have answered yet:
    // a statement and another asynchronous command answer meanwhile.
    EXPECT_EQ(answer(olix, "execute", {{"query", "SELECT 1"}}), json::parse(R"({"ok":[["1"]]})"));
    EXPECT_EQ(answer(olix, "grab_new_transcribe"), json::parse(R"({"err":"Not listening"})"));
    EXPECT_EQ(answered_, 0);

    held->open();
    for (auto& thread : threads) {
        thread.join();
    }
    for (const json& translated : answers_) {
        EXPECT_EQ(translated["ok"]["translations"][0]["text"], "bonjour monde") << translated;
    }
    // One load served them all.
    const std::vector<std::string> asked = hub.requests();
    EXPECT_EQ(std::count(asked.begin(), asked.end(), config_path), 1);
}

TEST_F(TranslatorProcessTest, CallsWaitingOnAFailedLoadShareItsOneAttempt) {
    HangingHub hub;
    use_hub(hub.url(), "", 2);

    HeadlessOlix olix;
    ASSERT_NE(olix.endpoint().port, 0) << olix.first_line();
    ASSERT_TRUE(final_status(olix).starts_with("failed: ")) << final_status(olix);
    std::vector<std::thread> threads = translate_together(olix, 2);
    for (auto& thread : threads) {
        thread.join();
    }
    const json first = answers_[0]["ok"]["translations"][0]["text"];
    ASSERT_TRUE(first.is_string()) << answers_[0];
    EXPECT_TRUE(first.get<std::string>().starts_with("Error: Failed to load M2M100: ")) << first;
    EXPECT_EQ(answers_[1]["ok"]["translations"][0]["text"], first);
    EXPECT_EQ(hub.accepted(), 1);

    // A call that comes after the failure tries again.
    threads = translate_together(olix, 1);
    threads.front().join();
    const json again = answers_[0]["ok"]["translations"][0]["text"];
    ASSERT_TRUE(again.is_string()) << answers_[0];
    EXPECT_TRUE(again.get<std::string>().starts_with("Error: Failed to load M2M100: ")) << again;
    EXPECT_EQ(hub.accepted(), 2);
}

// More calls than the blocking pool ever had threads wait on one load from a
// hub that never answers: none of them holds a thread while it lasts, so a
// grab's transcription answers meanwhile, and they all fail together with
// the one attempt.
TEST_F(TranslatorProcessTest, ManyCallsOnAHangingHubFailTogetherAndHoldUpNoGrab) {
    HangingHub hub;
    use_hub(hub.url(), "", 3);
    PulseServer sound(home_.path());
    ASSERT_TRUE(sound.ready());
    const fs::path silence = home_.path() / "silence.wav";
    ASSERT_EQ(run({OLIX_SOX, "-n", "-r", "16000", "-c", "1", "-b", "16", silence.string(), "trim",
                   "0", "1"}),
              0);

    HeadlessOlix olix;
    ASSERT_NE(olix.endpoint().port, 0) << olix.first_line();
    ASSERT_TRUE(final_status(olix).starts_with("failed: ")) << final_status(olix);
    ASSERT_EQ(answer(olix, "start_listener"), json::parse(R"({"ok":"Listening started"})"));
    ASSERT_EQ(wait_exit(sound.play(silence)), 0);
    ASSERT_TRUE(wait_until([&] { return answer(olix, "listener_status").value("ok", 0.0) > 0.5; }));

    std::vector<std::thread> threads = translate_together(olix, 20);
    ASSERT_TRUE(wait_until([&] { return hub.accepted() > 0; }));
    // The grab transcribes on the blocking pool (without a speech model it
    // answers at once what it answers then).
    const json grabbed = answer(olix, "grab_transcribe", {{"seconds", 1}});
    EXPECT_EQ(answered_, 0) << "the grab waited behind the translations";
    EXPECT_EQ(grabbed["ok"]["text"], "Models downloading...") << grabbed;

    for (auto& thread : threads) {
        thread.join();
    }
    const json first = answers_[0]["ok"]["translations"][0]["text"];
    ASSERT_TRUE(first.is_string()) << answers_[0];
    EXPECT_TRUE(first.get<std::string>().starts_with("Error: Failed to load M2M100: ")) << first;
    for (const json& failed : answers_) {
        EXPECT_EQ(failed["ok"]["translations"][0]["text"], first) << failed;
    }
    EXPECT_EQ(hub.accepted(), 1);
    EXPECT_EQ(answer(olix, "stop_listener"), json::parse(R"({"ok":"Stopped"})"));
}

// The speech model is there; whether the translator is, init_status tells
// only when the preparation loads it.
TEST_F(TranslatorProcessTest, ReadyIsToldOnlyWithTheModelsThePreparationLoads) {
    for (const fs::directory_entry& file : fs::directory_iterator(OLIX_SPEECH_MODELS "/good")) {
        write_file(models() / file.path().filename(), read_file(file.path()));
    }
    struct Case {
        bool preload;
        std::string status;
    };
    for (const auto& [preload, status] :
         {Case{false, "ready"}, Case{true, "failed: Failed to load M2M100: "}}) {
        use_hub("https://127.0.0.1:9/", "", 30, preload);
        HeadlessOlix olix;
        ASSERT_NE(olix.endpoint().port, 0) << olix.first_line();
        EXPECT_TRUE(final_status(olix).starts_with(status)) << final_status(olix);
    }
}

}  // namespace
}  // namespace olix
