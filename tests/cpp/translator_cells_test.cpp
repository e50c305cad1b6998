// The translator's cells without a runtime: a small stand-in model shows the
// loading and locking rules; the process-wide cells, never recorded in this
// binary, show the answers given before any directory is known. Also the
// model files' checks and the settings, which need no model either.

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "files.hpp"
#include "inference/sha256.hpp"
#include "log_capture.hpp"
#include "test_support.hpp"
#include "tls_test_server.hpp"
#include "translate/translator_cells.hpp"
#include "translate/translator_files.hpp"
#include "translate/translator_settings.hpp"
#include "translator_fixture.hpp"

namespace olix::translate {
namespace {

namespace fs = std::filesystem;

// Lines of every test in this binary; the logger is process-wide.
std::vector<std::string> log_lines() {
    return testing_support::LogCapture::installed().lines();
}

struct FakeModel {
    fs::path loaded_from;
};

std::atomic<int> loads{0};
std::atomic<bool> fail_loads{false};

Result<FakeModel> fake_load(const TranslatorHome& home) {
    ++loads;
    // Long enough that callers started together arrive during the load.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (fail_loads) {
        return fail("boom");
    }
    return FakeModel{home.models_dir};
}

Result<std::string> echo_work(const FakeModel& model, std::string_view text, std::string_view,
                              std::string_view target) {
    return std::string(text) + "@" + std::string(target) + " from " + model.loaded_from.string();
}

class CellsTest : public testing::Test {
protected:
    CellsTest() {
        loads = 0;
        fail_loads = false;
    }

    template <class Work>
    Result<std::string> run_with(Work work, std::string_view text, std::string_view source = "en",
                                 std::string_view target = "fr") {
        return translate_through<FakeModel>(dir_, cell_, fake_load, work, text, source, target);
    }
    Result<std::string> run(std::string_view text, std::string_view source = "en",
                            std::string_view target = "fr") {
        return run_with(echo_work, text, source, target);
    }

    OnceCell<TranslatorHome> dir_;
    ModelCell<FakeModel> cell_;
};

TEST(TranslatorEarlyAnswers, EqualCodesAndBlankTextsNeedNoDirectory) {
    struct Case {
        std::string text, source, target;
    };
    const std::vector<Case> unchanged{
        {"  hello there \n", "en", "en"},
        {"", "en", "fr"},
        {"   ", "en", "fr"},
        {"\u3000\u00A0\u0085\n\r\t", "en", "fr"},
    };
    for (const auto& c : unchanged) {
        auto answer = translate(c.text, c.source, c.target);
        ASSERT_TRUE(answer) << answer.error().message();
        EXPECT_EQ(*answer, c.text);
    }
    const std::vector<Case> refused{
        {"hello", "en", "EN"},
        {"\u200B", "en", "fr"},
        {"\uFEFF", "en", "fr"},
        {"hello", "xx", "yy"},
    };
    for (const auto& c : refused) {
        auto answer = translate(c.text, c.source, c.target);
        ASSERT_FALSE(answer) << c.text;
        EXPECT_EQ(answer.error().chain(), std::vector<std::string>{"translate not initialized"});
    }
    EXPECT_EQ(TRANSLATOR.get(), nullptr);
}

TEST_F(CellsTest, TranslationsStartedTogetherShareOneLoad) {
    dir_.set(TranslatorHome{"/models/a", {}});
    std::vector<std::string> answers(6);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < answers.size(); ++i) {
        threads.emplace_back([&, i] {
            auto answer = run("text");
            answers[i] = answer ? *answer : answer.error().message();
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(loads, 1);
    for (const auto& answer : answers) {
        EXPECT_EQ(answer, "text@fr from /models/a");
    }
}

TEST_F(CellsTest, FailedLoadIsAnsweredAndTriedAgain) {
    log_lines();
    dir_.set(TranslatorHome{"/models/a", {}});
    fail_loads = true;
    auto first = run("text");
    ASSERT_FALSE(first);
    EXPECT_EQ(first.error().message(), "Failed to load M2M100: boom");
    EXPECT_EQ(cell_.get(), nullptr);
    ASSERT_FALSE(log_lines().empty());
    EXPECT_TRUE(
        log_lines().back().ends_with("[olix_lib::translate][ERROR] Failed to load "
                                     "M2M100: boom"));

    fail_loads = false;
    auto second = run("text");
    ASSERT_TRUE(second) << second.error().message();
    EXPECT_EQ(loads, 2);
}

// Calls handed the load's outcome hold nothing while it runs: the load is
// started once, here run only after every call has come, and each of them
// is answered its failure without a load of its own.
TEST_F(CellsTest, CallsHandedTheLoadShareItsOutcomeWithoutWaiting) {
    std::vector<ModelCell<FakeModel>::Job> started;
    auto start = [&](ModelCell<FakeModel>::Job job) -> Result<> {
        started.push_back(std::move(job));
        return {};
    };
    std::vector<std::string> answers;
    auto answer = [&](ModelLoad<FakeModel> loaded) {
        auto translated = translate_loaded<FakeModel>(dir_, loaded, echo_work, "text", "en", "fr");
        answers.push_back(translated ? *translated : translated.error().message());
    };
    when_model_loaded<FakeModel>(dir_, cell_, fake_load, start, answer);
    EXPECT_EQ(answers, std::vector<std::string>{"translate not initialized"});
    EXPECT_TRUE(started.empty());

    answers.clear();
    dir_.set(TranslatorHome{"/models/a", {}});
    fail_loads = true;
    for (int i = 0; i < 6; ++i) {
        when_model_loaded<FakeModel>(dir_, cell_, fake_load, start, answer);
    }
    ASSERT_EQ(started.size(), 1U);
    EXPECT_TRUE(answers.empty());
    started.front()();
    EXPECT_EQ(loads, 1);
    EXPECT_EQ(answers, std::vector<std::string>(6, "Failed to load M2M100: boom"));

    // The next call after the failure loads again; once loaded, the model is
    // handed at once.
    answers.clear();
    fail_loads = false;
    when_model_loaded<FakeModel>(dir_, cell_, fake_load, start, answer);
    ASSERT_EQ(started.size(), 2U);
    started.back()();
    when_model_loaded<FakeModel>(dir_, cell_, fake_load, start, answer);
    EXPECT_EQ(started.size(), 2U);
    EXPECT_EQ(loads, 2);
    EXPECT_EQ(answers, std::vector<std::string>(2, "text@fr from /models/a"));
}

TEST_F(CellsTest, PreloadRecordsTheFirstDirectoryAndLoadsFromItsOwn) {
    dir_.set(TranslatorHome{"/models/recorded", {}});
    EXPECT_TRUE(preload_into<FakeModel>(dir_, cell_, fake_load, {"/models/given", {}}));
    EXPECT_EQ(dir_.get()->models_dir, "/models/recorded");
    EXPECT_EQ(cell_.get()->get()->lock_ignoring_poison()->loaded_from, "/models/given");

    EXPECT_TRUE(preload_into<FakeModel>(dir_, cell_, fake_load, {"/models/third", {}}));
    EXPECT_EQ(loads, 1);
}

TEST_F(CellsTest, ErrorsUnderTheLockLeaveItUsable) {
    dir_.set(TranslatorHome{"/models/a", {}});
    auto failing = [](const FakeModel&, std::string_view, std::string_view,
                      std::string_view) -> Result<std::string> { return fail("no logits"); };
    auto failed = run_with(failing, "text");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message(), "no logits");
    auto next = run("text");
    ASSERT_TRUE(next) << next.error().message();
}

TEST_F(CellsTest, PoisonedLockRefusesEveryLaterTranslation) {
    dir_.set(TranslatorHome{"/models/a", {}});
    auto throwing = [](const FakeModel&, std::string_view, std::string_view,
                       std::string_view) -> Result<std::string> {
        throw std::runtime_error("failed inside");
    };
    EXPECT_THROW((void)run_with(throwing, "text"), std::runtime_error);

    auto unknown_source = run("text", "xx", "fr");
    ASSERT_FALSE(unknown_source);
    EXPECT_EQ(unknown_source.error().chain(), std::vector<std::string>{"lock poisoned"});

    std::vector<std::string> answers(4);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < answers.size(); ++i) {
        threads.emplace_back([&, i] {
            auto answer = run("text");
            answers[i] = answer ? *answer : answer.error().message();
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    for (const auto& answer : answers) {
        EXPECT_EQ(answer, "lock poisoned");
    }
    // The early answers still come.
    EXPECT_EQ(run(" same ", "fr", "fr").value(), " same ");
    EXPECT_EQ(run("  ").value(), "  ");
}

TEST(TranslatorStartId, EosTokenIdOrTwo) {
    const std::vector<std::pair<std::string, std::int64_t>> cases{
        {R"({"eos_token_id": 2})", 2},
        {R"({"eos_token_id": -1})", -1},
        {R"({"eos_token_id": 5, "bos_token_id": 0})", 5},
        {R"({"eos_token_id": 9223372036854775807})", 9223372036854775807},
        {R"({"eos_token_id": 9223372036854775808})", 2},
        {R"({"eos_token_id": 3.0})", 2},
        {R"({"eos_token_id": 2e0})", 2},
        {R"({"eos_token_id": "3"})", 2},
        {R"({"eos_token_id": null})", 2},
        {R"({})", 2},
        {R"([3])", 2},
    };
    for (const auto& [text, expected] : cases) {
        auto id = parse_decoder_start_id(text);
        ASSERT_TRUE(id) << text;
        EXPECT_EQ(*id, expected) << text;
    }
    EXPECT_FALSE(parse_decoder_start_id("{\"eos_token_id\": "));
}

TEST(TranslatorFiles, CorruptFileIsRemovedAndAFailedDownloadEndsThePass) {
    testing_support::TempHome home;
    testing_support::LogCapture::installed().clear();
    const fs::path model_dir = home.path() / "models" / "m2m100";
    fs::create_directories(model_dir);
    std::ofstream(model_dir / "encoder.onnx") << std::string(1024, 'e');
    std::ofstream(model_dir / "decoder.onnx") << std::string(1023, 'd');

    TranslatorSource source;
    source.hub_url = "https://127.0.0.1:9/";
    auto ensured = ensure_translator_files(model_dir, source);
    ASSERT_FALSE(ensured);

    EXPECT_EQ(fs::file_size(model_dir / "encoder.onnx"), 1024U);
    EXPECT_FALSE(fs::exists(model_dir / "decoder.onnx"));
    ASSERT_EQ(log_lines().size(), 2U);
    EXPECT_TRUE(log_lines()[0].ends_with("[WARN]   Removing corrupt decoder.onnx"));
    EXPECT_TRUE(
        log_lines()[1].ends_with("[INFO]   Downloading M2M100: "
                                 "onnx/decoder_model_quantized.onnx..."));
    EXPECT_EQ(source.download_base(), "https://127.0.0.1:9/Xenova/m2m100_418M/resolve/main");
    EXPECT_EQ(TranslatorSource{}.download_base(),
              "https://huggingface.co/Xenova/m2m100_418M/resolve/main");
}

std::string sha256_of(const std::string& bytes) {
    inference::Sha256 digest;
    EXPECT_TRUE(digest.update(bytes));
    return digest.hex().value_or("");
}

// Each file must have the digest its hub states, as a large file's tag, and
// the pin given for it; one that has not is not installed, and the pass ends
// with why.
TEST(TranslatorFiles, DownloadsMustMatchTheDigestTheHubStatesAndTheirPin) {
    const std::string encoder = testing_support::whole("encoder");
    const std::string other = sha256_of("other");
    struct Case {
        std::string encoder_tag;
        std::optional<std::string> encoder_pin;
        std::string error;  // the end of it; empty: all four installed
    };
    const std::vector<Case> cases{
        {"X-Linked-Etag: \"" + sha256_of(encoder) + "\"", std::nullopt, ""},
        {"ETag: W/\"" + sha256_of(encoder) + "\"", sha256_of(encoder), ""},
        // A tag that is no SHA-256 (a small file's) states nothing.
        {"ETag: \"1a2b3c\"", std::nullopt, ""},
        {"X-Linked-Etag: \"" + other + "\"", std::nullopt,
         "is " + sha256_of(encoder) + ", not the " + other + " its server states"},
        {"ETag: \"" + sha256_of(encoder) + "\"", other,
         "is " + sha256_of(encoder) + ", not the pinned " + other},
    };
    for (const auto& c : cases) {
        testing_support::TempHome home;
        testing_support::TlsTestServer hub(home.path());
        const std::string base = "/owner/m2m100_418M/resolve/main/";
        hub.answer(base + "onnx/encoder_model_quantized.onnx", {200, encoder, {c.encoder_tag}});
        hub.answer(base + "onnx/decoder_model_quantized.onnx",
                   {200,
                    testing_support::whole("decoder"),
                    {"ETag: \"" + sha256_of(testing_support::whole("decoder")) + "\""}});
        hub.answer(base + "tokenizer.json", {200, testing_support::whole("{}")});
        hub.answer(base + "config.json", {200, testing_support::whole("{}")});
        TranslatorSource source;
        source.hub_url = hub.url("/");
        source.owner = "owner";
        source.ca_file = hub.ca_file().string();
        if (c.encoder_pin) {
            source.sha256.emplace("encoder.onnx", *c.encoder_pin);
        }
        const fs::path model_dir = home.path() / "models" / "m2m100";

        auto ensured = ensure_translator_files(model_dir, source);
        if (c.error.empty()) {
            ASSERT_TRUE(ensured) << ensured.error().message();
            EXPECT_EQ(testing_support::read_file(model_dir / "encoder.onnx"), encoder);
            for (const char* name : {"decoder.onnx", "tokenizer.json", "config.json"}) {
                EXPECT_TRUE(fs::exists(model_dir / name)) << name;
            }
            continue;
        }
        ASSERT_FALSE(ensured) << c.encoder_tag;
        EXPECT_TRUE(ensured.error().message().ends_with(c.error)) << ensured.error().message();
        // Nothing of it is installed, and nothing after it is fetched.
        EXPECT_FALSE(fs::exists(model_dir / "encoder.onnx"));
        EXPECT_FALSE(fs::exists(model_dir / "encoder.tmp"));
        EXPECT_EQ(hub.requests().size(), 1U);
    }
}

TEST(TranslatorSettings, UserFileOverridesWhatItNames) {
    inference::ModelSource models;
    models.ca_file = "/etc/olix/ca.pem";
    models.sha256.emplace("m2m100/encoder.onnx", std::string(64, 'a'));
    models.sha256.emplace("vocab.txt", std::string(64, 'b'));
    const TranslatorSettings base = built_in_translator_settings(models);
    EXPECT_EQ(base.source.ca_file, "/etc/olix/ca.pem");
    EXPECT_EQ(base.source.pin_of("encoder.onnx"), std::string(64, 'a'));
    EXPECT_EQ(base.source.pin_of("vocab.txt"), std::nullopt);
    EXPECT_FALSE(base.preload);

    auto set = apply_translator_override(
        base,
        R"({"translator_hub_url": "https://hub.example/", "translator_owner": "me",
            "preloadTranslator": true, "base_url": "https://other"})");
    ASSERT_TRUE(set) << set.error().message();
    EXPECT_EQ(set->source.download_base(), "https://hub.example/me/m2m100_418M/resolve/main");
    EXPECT_TRUE(set->preload);

    for (const char* refused :
         {R"({"translator_hub_url": "http://hub.example/"})",
          R"({"translator_hub_url": "https://hub.example"})",
          R"({"translator_owner": "../elsewhere"})", R"({"translator_owner": "a/b"})",
          R"({"preloadTranslator": "yes"})", "[]"}) {
        EXPECT_FALSE(apply_translator_override(base, refused)) << refused;
    }
}

}  // namespace
}  // namespace olix::translate
