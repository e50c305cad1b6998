#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <latch>
#include <thread>
#include <vector>

#include "app/command_dispatcher.hpp"
#include "app/managed_state.hpp"
#include "app/model_preparation.hpp"
#include "database/statement_groups.hpp"
#include "database/statement_pool.hpp"
#include "null_backend.hpp"
#include "shell/app.hpp"
#include "speech/state.hpp"
#include "test_support.hpp"

namespace olix {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// One call and the answer it got, if any.
struct Call {
    std::shared_ptr<std::promise<shell::Answer>> answer =
        std::make_shared<std::promise<shell::Answer>>();
    std::future<shell::Answer> future = answer->get_future();
    bool handled = false;

    bool answered_now() { return future.wait_for(0s) == std::future_status::ready; }
    shell::Answer get() {
        EXPECT_EQ(future.wait_for(30s), std::future_status::ready);
        return future.get();
    }
};

class DispatcherTest : public testing::Test {
protected:
    DispatcherTest() {
        shell::Builder builder;
        builder.manage(std::make_shared<ListenerState>());
        builder.manage(std::make_shared<Recorder>());
        StatementLimits limits;
        limits.running_time = 500ms;
        limits.long_after = 50ms;
        limits.refuse_after = 200ms;
        builder.manage(std::make_shared<StatementPool>(2, limits));
        builder.manage(std::make_shared<StatementGroups>());
        app_ = builder.build(shell::AppContext{"Olix", "0.3.2", "app.olix.desktop", nullptr},
                             std::make_unique<testing_support::NullBackend>());
    }

    Call dispatch(std::string name, json args = json::object(), bool raw = false) {
        Call call;
        shell::Invoke invoke{std::move(name), std::move(args), raw, "main",
                             shell::Responder([promise = call.answer](shell::Answer answer) {
                                 promise->set_value(std::move(answer));
                             })};
        call.handled = command_dispatcher(*app_, invoke);
        return call;
    }

    testing_support::TempHome home_;
    std::unique_ptr<shell::App> app_;
};

TEST_F(DispatcherTest, OnlyExactNamesAreCommands) {
    for (const char* name : {"APP", "ap", "apps", "execute ", " execute", "Execute", "",
                             "init-status", "grab_new_transcribe_", "plugin:log|log"}) {
        Call call = dispatch(name);
        EXPECT_FALSE(call.handled) << name;
        EXPECT_FALSE(call.answered_now()) << name;
    }
    for (const char* name :
         {"app", "olixa", "offset", "execute", "init_status", "detect_lang", "poll_speech",
          "stop_listener", "stop_recording", "start_listener", "translate_text", "start_recording",
          "listener_status", "grab_transcribe", "grab_new_transcribe"}) {
        Call call = dispatch(name, {{"query", "SELECT 1"}, {"text", "x"}});
        EXPECT_TRUE(call.handled) << name;
        call.get();
    }
}

TEST_F(DispatcherTest, ArgumentsAreRefusedBeforeTheBodyRuns) {
    struct Case {
        const char* command;
        json args;
        bool raw;
        std::string error;
    };
    const Case cases[] = {
        {"execute", json::object(), false,
         "invalid argument `query` for command `execute`: missing required key"},
        {"execute",
         {{"query", nullptr}},
         false,
         "invalid argument `query` for command `execute`: missing required key"},
        {"execute",
         {{"query", 5}},
         false,
         "invalid argument `query` for command `execute`: expected a text, found a number"},
        {"execute",
         {{"query", "CREATE TABLE t (v)"}, {"params", {"a", 1}}},
         false,
         "invalid argument `params` for command `execute`: expected a list of texts, found a list"},
        {"execute", json::array({"CREATE TABLE t (v)"}), false,
         "invalid arguments for command `execute`: expected a JSON object"},
        {"execute", json::object(), true,
         "invalid arguments for command `execute`: expected a JSON object"},
        {"detect_lang",
         {{"text", 5}},
         false,
         "invalid argument `text` for command `detect_lang`: expected a text, found a number"},
        {"translate_text",
         {{"lang", "en"},
          {"confidence", 1.0},
          {"samples", 1},
          {"transcribeMs", 1},
          {"targets", {"de"}}},
         false,
         "invalid argument `text` for command `translate_text`: missing required key"},
        {"translate_text",
         {{"text", "hi"}, {"samples", -1}},
         false,
         "invalid argument `samples` for command `translate_text`: expected a whole number of 0 "
         "or more, found a number"},
        {"grab_transcribe",
         {{"seconds", "3"}},
         false,
         "invalid argument `seconds` for command `grab_transcribe`: expected a number, found a "
         "text"},
    };
    for (const auto& test : cases) {
        Call call = dispatch(test.command, test.args, test.raw);
        ASSERT_TRUE(call.handled);
        const shell::Answer answer = call.get();
        EXPECT_FALSE(answer.ok) << test.command << " " << test.args;
        EXPECT_EQ(answer.body, test.error);
    }
    // No refused call reached the database.
    EXPECT_FALSE(std::filesystem::exists(home_.data_dir() / "olix.db"));
}

TEST_F(DispatcherTest, NullMeansAbsentAndUnknownKeysAreIgnored) {
    for (const json& args : {json::object(), json{{"seconds", nullptr}}, json{{"other", 1}}}) {
        const shell::Answer answer = dispatch("grab_transcribe", args).get();
        EXPECT_EQ(answer.body, "Not listening") << args;
    }
    for (const json& params : {json(nullptr), json::array()}) {
        const shell::Answer answer =
            dispatch("execute", {{"query", "SELECT ?1 IS NULL"}, {"params", params}, {"x", 1}})
                .get();
        EXPECT_TRUE(answer.ok);
        EXPECT_EQ(answer.body, R"([["1"]])");
    }
}

TEST_F(DispatcherTest, SynchronousCommandsAnswerBeforeReturningAsyncOnesLater) {
    Call status = dispatch("init_status", json::array({"ignored"}));
    ASSERT_TRUE(status.answered_now());
    EXPECT_EQ(status.get().envelope(), R"({"ok":"starting"})");

    Call rows = dispatch("execute", {{"query", "SELECT 1, NULL, 'a'"}});
    EXPECT_TRUE(rows.handled);
    EXPECT_EQ(rows.get().envelope(), R"({"ok":[["1","","a"]]})");

    const shell::Answer error = dispatch("execute", {{"query", "SELEC"}}).get();
    EXPECT_EQ(error.envelope(), R"({"err":"SQLite failure: `near \"SELEC\": syntax error`"})");
}

TEST_F(DispatcherTest, StatementsRunWithinTheLimitsOfTheirThreads) {
    Call endless = dispatch("execute", {{"query",
                                         "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 "
                                         "FROM c) SELECT count(*) FROM c"}});
    EXPECT_EQ(endless.get().envelope(),
              R"({"err":"refused: the statement ran longer than 500 ms"})");
}

TEST_F(DispatcherTest, AStatementOfTheNextTurnOfItsGroupStopsThoseOfTheTurnBefore) {
    const char* endless =
        "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT count(*) FROM c";
    Call replaced = dispatch("execute", {{"query", endless}, {"group", "history"}, {"turn", 1}});
    std::this_thread::sleep_for(20ms);
    // Its own turn and another group's statements leave it running.
    for (const json& beside :
         {json{{"group", "history"}, {"turn", 1}}, json{{"group", "other"}, {"turn", 2}}}) {
        json args = beside;
        args["query"] = "SELECT 2";
        EXPECT_EQ(dispatch("execute", args).get().envelope(), R"({"ok":[["2"]]})");
    }
    EXPECT_FALSE(replaced.answered_now());
    Call next = dispatch("execute", {{"query", "SELECT 1"}, {"group", "history"}, {"turn", 2}});
    EXPECT_EQ(replaced.get().envelope(),
              R"({"err":"stopped: the next turn of its group replaced it"})");
    EXPECT_EQ(next.get().envelope(), R"({"ok":[["1"]]})");
    // One without a group runs to its limit.
    EXPECT_EQ(dispatch("execute", {{"query", endless}}).get().envelope(),
              R"({"err":"refused: the statement ran longer than 500 ms"})");
}

TEST_F(DispatcherTest, StatementsThatWaitTooLongForAThreadAreAnsweredWithTheirRefusal) {
    // Both threads and a line behind them taken by endless queries.
    std::vector<Call> endless;
    for (int i = 0; i < 20; ++i) {
        endless.push_back(dispatch("execute", {{"query",
                                                "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL "
                                                "SELECT x + 1 FROM c) SELECT count(*) FROM c"}}));
    }
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(dispatch("execute", {{"query", "SELECT 1"}}).get().envelope(), R"({"ok":[["1"]]})");
    const std::string refused =
        R"({"err":"refused: the statement waited 200 ms for a thread while long statements held them"})";
    int refusals = 0;
    for (Call& call : endless) {
        const std::string answer = call.get().envelope();
        EXPECT_TRUE(answer.starts_with(R"({"err":"refused: )")) << answer;
        refusals += answer == refused ? 1 : 0;
    }
    EXPECT_GE(refusals, 8);
}

TEST_F(DispatcherTest, ACardsCopyOfAPictureWaitsForThePictureThreadsNotTheStatements) {
    // A real 1×1 PNG.
    const std::string png_base64 =
        "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR4nGP4z8DwHwAFAAH/"
        "iZk9HQAAAABJRU5ErkJggg==";
    ASSERT_TRUE(dispatch("execute", {{"query", "CREATE TABLE p (v)"}}).get().ok);
    ASSERT_TRUE(
        dispatch("execute", {{"query", "INSERT INTO p VALUES (?)"}, {"params", {png_base64}}})
            .get()
            .ok);

    // Every picture thread held by a picture of its own.
    const auto pool = app_->state().get<StatementPool>();
    std::promise<void> release;
    const std::shared_future<void> released = release.get_future().share();
    std::latch begun(PictureLimits{}.threads);
    for (std::size_t i = 0; i < PictureLimits{}.threads; ++i) {
        pool->spawn_picture(
            [&begun, released] {
                begun.count_down();
                released.wait();
            },
            [](const Error&) {});
    }
    begun.wait();

    Call copy = dispatch(
        "execute", {{"query", "SELECT v FROM p"}, {"previewWidth", 480}, {"previewHeight", 360}});
    EXPECT_EQ(dispatch("execute", {{"query", "SELECT 1"}}).get().envelope(), R"({"ok":[["1"]]})");
    EXPECT_EQ(copy.future.wait_for(200ms), std::future_status::timeout)
        << "the copy was made on a statement's thread";
    release.set_value();
    const shell::Answer made = copy.get();
    EXPECT_TRUE(made.ok) << made.body;
    EXPECT_TRUE(made.body.ends_with(R"(","1","1"]])")) << made.body;
}

TEST(InitStatusTest, PhaseTexts) {
    const std::pair<std::uint8_t, const char*> cases[] = {
        {0, "starting"},         {1, "downloading models"},
        {2, "loading parakeet"}, {3, "loading translator"},
        {4, "unknown"},          {10, "ready"},
        {200, "unknown"},
    };
    for (const auto& [phase, text] : cases) {
        EXPECT_EQ(speech::init_phase_text(static_cast<speech::InitPhase>(phase)), text)
            << int(phase);
    }
}

TEST(InitStatusTest, AFinalAnswerOnlyOnceThePreparationHasEnded) {
    const std::string speech = "Failed to load Parakeet: no vocab.txt";
    const std::string translator = "Failed to load M2M100: HTTP 404";
    struct Case {
        PreparationFacts facts;
        std::string answer;
    };
    const Case cases[] = {
        // Under way: the phase, also after a file failed on the way.
        {{speech::InitPhase::loading_parakeet, false, &speech, false, nullptr}, "loading parakeet"},
        {{speech::InitPhase::loading_translator, true, nullptr, false, nullptr},
         "loading translator"},
        // The speech model alone, the translator left to the first translation.
        {{speech::InitPhase::loading_parakeet, true, nullptr, true, nullptr}, "ready"},
        {{speech::InitPhase::ready, true, nullptr, true, nullptr}, "ready"},
        {{speech::InitPhase::loading_parakeet, false, &speech, true, nullptr}, "failed: " + speech},
        {{speech::InitPhase::loading_parakeet, false, nullptr, true, nullptr},
         "failed: no speech model"},
        // A file that failed on the way does not matter once the model loaded.
        {{speech::InitPhase::loading_translator, true, &speech, true, &translator},
         "failed: " + translator},
        {{speech::InitPhase::loading_translator, false, &speech, true, &translator},
         "failed: " + speech},
    };
    for (const auto& [facts, answer] : cases) {
        EXPECT_EQ(preparation_status(facts), answer) << answer;
    }
}

}  // namespace
}  // namespace olix
