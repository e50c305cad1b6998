#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <latch>
#include <memory>
#include <mutex>
#include <thread>
#include <tuple>

#include "common/thread_pool.hpp"
#include "database/answer_rows.hpp"
#include "database/database.hpp"
#include "database/statement_pool.hpp"
#include "files.hpp"
#include "inference/sha256.hpp"
#include "test_support.hpp"

namespace olix {
namespace {

using namespace std::chrono_literals;

// Counts on and on; never answers a row.
constexpr std::string_view endless_count =
    "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT count(*) FROM c";

class DatabaseTest : public testing::Test {
protected:
    Rows run(std::string_view query, const std::vector<std::string>& params = {}) {
        auto rows = execute(home_.data_dir(), query, params);
        EXPECT_TRUE(rows.has_value()) << query << ": " << rows.error().message();
        return rows.value_or(Rows{});
    }
    std::string failure(std::string_view query, const std::vector<std::string>& params = {}) {
        auto rows = execute(home_.data_dir(), query, params);
        EXPECT_FALSE(rows.has_value()) << query;
        return rows ? std::string() : rows.error().message();
    }

    // Runs the statement on one of the pool's threads.
    std::future<Result<Rows>> on(StatementPool& pool, std::string_view query) {
        auto promise = std::make_shared<std::promise<Result<Rows>>>();
        auto result = promise->get_future();
        pool.spawn(
            [&pool, dir = home_.data_dir(), query = std::string(query), promise] {
                promise->set_value(execute(dir, query, {}, pool.limits()));
            },
            [promise](const Error& refused) { promise->set_value(std::unexpected(refused)); });
        return result;
    }

    testing_support::TempHome home_;
};

TEST_F(DatabaseTest, CellsFollowTheStorageClass) {
    EXPECT_EQ(run("SELECT NULL, 1, 'text', -42, 9223372036854775807"),
              (Rows{{"", "1", "text", "-42", "9223372036854775807"}}));
    // A real comes back exactly as SQLite's own CAST to text writes it.
    for (const char* real : {"1.5", "0.1", "1e20", "-3.25e-7", "100.0", "1.0/3"}) {
        const std::string query = std::string("SELECT ") + real + ", CAST(" + real + " AS TEXT)";
        const Rows rows = run(query);
        ASSERT_EQ(rows.size(), 1U);
        EXPECT_EQ(rows[0][0], rows[0][1]) << real;
    }
    // Text and blobs end at their first NUL; bytes that are not UTF-8 give an
    // empty cell while the rest of the row is answered.
    run("CREATE TABLE t (v)");
    run("INSERT INTO t VALUES (?)", {std::string("ab\0cd", 5)});
    run("INSERT INTO t VALUES (X'616263006465')");
    run("INSERT INTO t VALUES (X'C328')");
    run("INSERT INTO t VALUES (CAST(X'FF61' AS TEXT))");
    EXPECT_EQ(run("SELECT v, 'kept' FROM t ORDER BY rowid"),
              (Rows{{"ab", "kept"}, {"abc", "kept"}, {"", "kept"}, {"", "kept"}}));
}

TEST_F(DatabaseTest, ParametersAreTextAndCountedByPlaceholder) {
    run("CREATE TABLE n (k INTEGER, a, b)");
    EXPECT_EQ(run("INSERT INTO n VALUES (?, ?, ?)", {"42", "x", "y"}), Rows{});
    // Affinity makes the text 42 equal to the stored integer.
    EXPECT_EQ(run("SELECT k, typeof(k), typeof(a) FROM n WHERE k = ?", {"42"}),
              (Rows{{"42", "integer", "text"}}));
    // A placeholder no parameter reaches is NULL; a parameter beyond the last one is ignored.
    EXPECT_EQ(run("SELECT ? IS NULL, ? IS NULL", {"1"}), (Rows{{"0", "1"}}));
    EXPECT_EQ(run("SELECT ?, ?", {"a", "b", "c"}), (Rows{{"a", "b"}}));
    EXPECT_EQ(run("SELECT typeof(?)", {"7"}), (Rows{{"text"}}));
    EXPECT_EQ(run("SELECT 1 WHERE 0"), Rows{});
    // More than SQLite can bind are no statement's parameters.
    const auto refused = execute(home_.data_dir(), "SELECT ?", std::vector<std::string>(32'767));
    EXPECT_EQ(refused ? std::string("rows") : refused.error().message(),
              "refused: 32767 parameters, more than SQLite binds (32766)");
}

TEST_F(DatabaseTest, FailuresNameTheEngineAndWriteNothing) {
    run("CREATE TABLE t (v TEXT NOT NULL)");
    EXPECT_EQ(failure("SELEC 1"), "SQLite failure: `near \"SELEC\": syntax error`");
    EXPECT_EQ(failure("SELECT * FROM missing"), "SQLite failure: `no such table: missing`");
    EXPECT_EQ(failure("INSERT INTO t VALUES (NULL)"),
              "SQLite failure: `NOT NULL constraint failed: t.v`");
    // A second statement is refused before the first one runs.
    EXPECT_EQ(failure("INSERT INTO t VALUES ('a'); DROP TABLE t"),
              "refused: the query holds more than one statement");
    EXPECT_EQ(failure("ATTACH DATABASE ':memory:' AS other"),
              "refused: ATTACH reaches outside the database");
    EXPECT_EQ(run("SELECT count(*) FROM t"), (Rows{{"0"}}));
    // Trailing blanks, semicolons and comments are one statement.
    EXPECT_EQ(run("SELECT 1; -- done\n ;"), (Rows{{"1"}}));
}

// The start's statements in one call: each one's rows, and a transaction
// that one of them leaves open when another fails is undone.
TEST_F(DatabaseTest, AListOfStatementsAnswersEachOnesRowsAndUndoesWhatItLeavesOpen) {
    const auto each = [this](std::vector<std::string> queries) {
        return execute_each_json(home_.data_dir(), queries);
    };
    EXPECT_EQ(each({"CREATE TABLE t (v TEXT NOT NULL)", "INSERT INTO t VALUES ('a')",
                    "SELECT v FROM t", "SELECT 1, 2 UNION ALL SELECT 3, 4"})
                  .value_or("failed"),
              R"([[],[],[["a"]],[["1","2"],["3","4"]]])");
    EXPECT_EQ(each({}).value_or("failed"), "[]");
    const struct {
        std::vector<std::string> queries;
        std::string failure;
    } failures[] = {
        {{"BEGIN", "INSERT INTO t VALUES ('b')", "INSERT INTO t VALUES (NULL)", "COMMIT"},
         "SQLite failure: `NOT NULL constraint failed: t.v`"},
        {{"BEGIN", "INSERT INTO t VALUES ('c')", "SELECT 1; DROP TABLE t"},
         "refused: the query holds more than one statement"},
        {{"BEGIN", "INSERT INTO t VALUES ('d')"}, ""},
        {{"INSERT INTO t VALUES ('e')", std::string("SELECT 1\0; DROP TABLE t", 22)},
         "refused: the query holds a NUL character"},
        {{"ATTACH DATABASE ':memory:' AS other"}, "refused: ATTACH reaches outside the database"},
    };
    for (const auto& [queries, expected] : failures) {
        const auto answer = each(queries);
        if (expected.empty()) {
            EXPECT_TRUE(answer.has_value()) << queries.back();
        } else {
            ASSERT_FALSE(answer.has_value()) << queries.back();
            EXPECT_EQ(answer.error().message(), expected);
        }
    }
    EXPECT_EQ(run("SELECT v FROM t ORDER BY v"), (Rows{{"a"}}));
}

TEST_F(DatabaseTest, QueriesThatReachPastTheStatementAreRefused) {
    using namespace std::string_literals;
    run("CREATE TABLE t (v)");
    const std::pair<std::string, std::string> refused[] = {
        // Text after a NUL would otherwise never be seen.
        {"SELECT 1\0; DROP TABLE t"s, "refused: the query holds a NUL character"},
        {"\0"s, "refused: the query holds a NUL character"},
        // The two-argument form takes a raw pointer, also from a bound text.
        {"SELECT fts3_tokenizer('x', X'0102030405060708')",
         "SQLite failure: `fts3_tokenizer() is switched off`"},
        {"SELECT fts3_tokenizer('x', ?1)", "SQLite failure: `fts3_tokenizer() is switched off`"},
        {"SELECT FTS3_TOKENIZER('simple')", "SQLite failure: `fts3_tokenizer() is switched off`"},
        // The folder of every later temporary file of the process.
        {"PRAGMA temp_store_directory = '/tmp'",
         "refused: PRAGMA temp_store_directory reaches outside the database"},
        {"PRAGMA main.TEMP_STORE_DIRECTORY = 'elsewhere'",
         "refused: PRAGMA TEMP_STORE_DIRECTORY reaches outside the database"},
        {"PRAGMA temp_store_directory",
         "refused: PRAGMA temp_store_directory reaches outside the database"},
        // A copy of the database written to another file, also one named
        // by a parameter; and any other database, a temporary one too.
        {"VACUUM INTO '/tmp/olix-copy.db'", "refused: VACUUM INTO reaches outside the database"},
        {"VACUUM INTO ?1", "refused: VACUUM INTO reaches outside the database"},
        {"ATTACH '' AS scratch", "refused: ATTACH reaches outside the database"},
        {"ATTACH ?1 AS other", "refused: ATTACH reaches outside the database"},
        // Pragmas that would change how the file is kept.
        {"PRAGMA writable_schema = ON",
         "refused: PRAGMA writable_schema = ON would change how the database is kept"},
        {"PRAGMA journal_mode = OFF",
         "refused: PRAGMA journal_mode = OFF would change how the database is kept"},
        {"PRAGMA auto_vacuum = NONE",
         "refused: PRAGMA auto_vacuum = NONE would change how the database is kept"},
        {"PRAGMA main.secure_delete = 1",
         "refused: PRAGMA secure_delete = 1 would change how the database is kept"},
    };
    const auto copy = home_.path() / "copy.db";
    for (const auto& [query, error] : refused) {
        EXPECT_EQ(failure(query, {copy.string()}), error) << query;
    }
    EXPECT_FALSE(std::filesystem::exists(copy));
    EXPECT_FALSE(std::filesystem::exists("/tmp/olix-copy.db"));
    EXPECT_EQ(run("SELECT count(*) FROM t"), (Rows{{"0"}}));
    EXPECT_EQ(run("PRAGMA journal_mode"), (Rows{{"wal"}}));
    // Full-text tables with the built-in tokenizers still work.
    run("CREATE VIRTUAL TABLE f USING fts4(body, tokenize=porter)");
    run("INSERT INTO f VALUES ('running dogs')");
    EXPECT_EQ(run("SELECT body FROM f WHERE f MATCH 'run'"), (Rows{{"running dogs"}}));
}

TEST_F(DatabaseTest, ADirectoryInPlaceOfTheFileGivesTheEngineError) {
    std::filesystem::create_directories(home_.data_dir() / "olix.db");
    EXPECT_EQ(failure("SELECT 1"), "SQLite failure: `unable to open database file`");
}

TEST_F(DatabaseTest, AStatementThatGrowsOrRunsWithoutEndIsStopped) {
    run("CREATE TABLE t (v)");
    StatementLimits limits;
    limits.answer_bytes = 64 << 10;
    limits.running_time = 200ms;
    const std::string numbers = "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) ";
    const std::pair<std::string, std::string> stopped[] = {
        {numbers + "SELECT x FROM c", "refused: the answer is larger than 64 KiB"},
        {"SELECT hex(zeroblob(40000))", "SQLite failure: `string or blob too big`"},
        {std::string(endless_count), "refused: the statement ran longer than 200 ms"},
        {"INSERT INTO t " + numbers + "SELECT x FROM c",
         "refused: the statement ran longer than 200 ms"},
    };
    for (const auto& [query, error] : stopped) {
        const auto rows = execute(home_.data_dir(), query, {}, limits);
        EXPECT_EQ(rows ? std::string("rows") : rows.error().message(), error) << query;
    }
    // The stopped insert wrote nothing; what fits is answered.
    EXPECT_EQ(run("SELECT count(*) FROM t"), (Rows{{"0"}}));
    const auto fits = execute(home_.data_dir(), numbers + "SELECT x FROM c LIMIT 3", {}, limits);
    EXPECT_EQ(fits.value_or(Rows{}), (Rows{{"1"}, {"2"}, {"3"}}));
}

TEST_F(DatabaseTest, TheCapCountsTheAnswerAsItIsSent) {
    StatementLimits limits;
    limits.answer_bytes = 64 << 10;
    // 20,000 control characters are 20 KB in the file and six times that in
    // the JSON answer, where each is written as an escape.
    const std::string escaped = "SELECT replace(hex(zeroblob(10000)), '0', char(1))";
    const auto rows = execute(home_.data_dir(), escaped, {}, limits);
    EXPECT_EQ(rows ? std::string("rows") : rows.error().message(),
              "refused: the answer is larger than 64 KiB");
    const auto json = execute_json(home_.data_dir(), escaped, {}, limits);
    EXPECT_EQ(json ? std::string("answered") : json.error().message(),
              "refused: the answer is larger than 64 KiB");

    // Below the cap both forms answer the same rows, and the text sent fits.
    const std::pair<std::string, std::size_t> answered[] = {
        {"SELECT 1 WHERE 0", 0},
        {"SELECT NULL, -1, 1.5, 'a\"b\\c', char(9, 10, 31), X'610062', X'FF'", 1},
        {"SELECT replace(hex(zeroblob(5000)), '0', char(1))", 1},
        {"WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c LIMIT 3000) "
         "SELECT x, 'row ' || x FROM c",
         3000},
    };
    for (const auto& [query, count] : answered) {
        const auto listed = execute(home_.data_dir(), query, {}, limits);
        const auto sent = execute_json(home_.data_dir(), query, {}, limits);
        ASSERT_TRUE(listed && sent) << query;
        EXPECT_EQ(listed->size(), count) << query;
        EXPECT_EQ(*sent, rows_to_json(*listed)) << query;
        EXPECT_LE(sent->size(), limits.answer_bytes) << query;
    }
    // Rows up to the cap's last byte are answered; one byte more is refused.
    const std::string row_of = "SELECT printf('%.*c', ?, 'x')";
    const std::size_t framing = std::string_view(R"([[""]])").size();
    const std::string longest = std::to_string(limits.answer_bytes - framing);
    const auto full = execute_json(home_.data_dir(), row_of, {longest}, limits);
    ASSERT_TRUE(full) << full.error().message();
    EXPECT_EQ(full->size(), limits.answer_bytes);
    const std::string over = std::to_string(limits.answer_bytes - framing + 1);
    EXPECT_FALSE(execute_json(home_.data_dir(), row_of, {over}, limits));
    EXPECT_FALSE(execute(home_.data_dir(), row_of, {over}, limits));
    EXPECT_TRUE(execute(home_.data_dir(), row_of, {longest}, limits));
}

// Answers being made and waiting to be sent share one budget: a statement
// whose answer would pass it is refused, and gives back what it took.
TEST_F(DatabaseTest, AnAnswerPastTheBudgetOfAllAnswersIsRefused) {
    AnswerBudget budget(std::size_t{4} << 20);
    ASSERT_TRUE(budget.take(std::size_t{3} << 20));  // answers waiting to be sent
    StatementLimits limits;
    limits.answer_budget = &budget;
    const std::string row_of = "SELECT printf('%.*c', ?, 'x')";
    const std::pair<std::size_t, std::string> cases[] = {
        // The first MiB of an answer is not counted.
        {std::size_t{3} << 20,
         "refused: the answers waiting to be sent would be larger than 4 MiB"},
        {(std::size_t{3} << 19) + 1000, ""},
    };
    for (const auto& [bytes, refusal] : cases) {
        const auto sent = execute_json(home_.data_dir(), row_of, {std::to_string(bytes)}, limits);
        EXPECT_EQ(sent ? std::string() : sent.error().message(), refusal) << bytes;
        EXPECT_EQ(budget.used(), std::size_t{3} << 20) << bytes << ": what it took is given back";
    }
}

// What the process holds, in bytes.
std::size_t resident_bytes() {
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0;
    std::size_t resident = 0;
    statm >> pages >> resident;
    return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

TEST_F(DatabaseTest, MemoryOfRefusedAnswersIsGivenBack) {
    run("SELECT 1");
    // Rows of a kilobyte, on the statement threads as the program runs them,
    // under a cap lowered to keep the test short.
    const std::string many_rows =
        "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) "
        "SELECT x, printf('%.1000c', 'x') FROM c";
    StatementLimits limits;
    limits.answer_bytes = std::size_t{64} << 20;
    StatementPool pool(StatementPool::default_threads, limits);
    const std::size_t before = resident_bytes();
    for (int i = 0; i < 4; ++i) {
        auto promise = std::make_shared<std::promise<std::string>>();
        auto answer = promise->get_future();
        pool.spawn(
            [&, promise] {
                const auto json = execute_json(home_.data_dir(), many_rows, {}, pool.limits());
                promise->set_value(json ? std::string("answered") : json.error().message());
            },
            [promise](const Error& refused) { promise->set_value(refused.message()); });
        EXPECT_EQ(answer.get(), "refused: the answer is larger than 64 MiB");
    }
    const std::size_t after = resident_bytes();
    EXPECT_LT(after, before + (std::size_t{64} << 20))
        << "from " << (before >> 20) << " MiB to " << (after >> 20) << " MiB";
}

TEST_F(DatabaseTest, ShortStatementsAnswerWhileEndlessOnesRun) {
    StatementLimits limits;
    limits.running_time = 2s;
    limits.long_after = 50ms;
    // The file is in WAL mode before two connections open it at once: turning a
    // new file to WAL needs it alone, and SQLite answers "locked" at once then.
    run("SELECT 1");
    StatementPool pool(2, limits);
    // Of two endless queries on two threads only one may go on running long.
    auto first = on(pool, endless_count);
    auto second = on(pool, endless_count);
    while (first.wait_for(5ms) != std::future_status::ready &&
           second.wait_for(5ms) != std::future_status::ready) {
    }
    const bool first_stopped = first.wait_for(0s) == std::future_status::ready;
    auto& stopped = first_stopped ? first : second;
    auto& running = first_stopped ? second : first;
    EXPECT_EQ(stopped.get().error().message(),
              "refused: the statement ran past 50 ms while too many other long statements "
              "were running");

    // The thread it left answers a short statement while the other one still runs.
    EXPECT_EQ(on(pool, "SELECT 1").get().value_or(Rows{}), (Rows{{"1"}}));
    EXPECT_EQ(running.wait_for(0s), std::future_status::timeout);
    EXPECT_EQ(running.get().error().message(), "refused: the statement ran longer than 2 s");
}

TEST_F(DatabaseTest, NoQueueOfEndlessStatementsHoldsBackAShortOne) {
    StatementLimits limits;
    limits.running_time = 1s;
    limits.long_after = 25ms;
    run("SELECT 1");
    StatementPool pool(StatementPool::default_threads, limits);
    std::vector<std::future<Result<Rows>>> endless;
    for (int i = 0; i < 200; ++i) {
        endless.push_back(on(pool, endless_count));
    }
    // Once the long ones hold every thread they may, the short one is answered
    // within a few cut-offs, not after every endless one before it.
    std::this_thread::sleep_for(100ms);
    const auto started = std::chrono::steady_clock::now();
    auto short_one = on(pool, "SELECT 1");
    ASSERT_EQ(short_one.wait_for(2s), std::future_status::ready)
        << "SELECT 1 waited behind the endless statements";
    EXPECT_EQ(short_one.get().value_or(Rows{}), (Rows{{"1"}}));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
    // Every endless one is stopped, none is lost.
    for (auto& statement : endless) {
        const auto rows = statement.get();
        EXPECT_FALSE(rows);
    }
}

TEST_F(DatabaseTest, AShortStatementAnswersUnderASteadyStreamOfEndlessOnes) {
    // The program's limits, five times as fast.
    StatementLimits limits;
    limits.running_time = 2s;
    limits.long_after = 50ms;
    limits.turn_after = 100ms;
    run("SELECT 1");
    StatementPool pool(StatementPool::default_threads, limits);
    // Twice as many a second as the lane alone can stop, going on while the
    // short one waits.
    std::atomic<bool> streaming{true};
    std::vector<std::future<Result<Rows>>> endless;
    std::thread stream([&] {
        while (streaming) {
            endless.push_back(on(pool, endless_count));
            std::this_thread::sleep_for(25ms);
        }
    });
    std::this_thread::sleep_for(500ms);
    auto short_one = on(pool, "SELECT 1");
    const bool answered = short_one.wait_for(2s) == std::future_status::ready;
    streaming = false;
    stream.join();
    ASSERT_TRUE(answered) << "SELECT 1 waited while endless statements kept coming";
    EXPECT_EQ(short_one.get().value_or(Rows{}), (Rows{{"1"}}));
    for (auto& statement : endless) {
        EXPECT_FALSE(statement.get());
    }
}

// Holds the jobs that wait on it until it opens, at the latest when it goes:
// declared after a pool, it lets the pool's threads go before they are joined.
class Gate {
public:
    // A job that says when it has begun, and waits.
    StatementPool::Job job(std::latch& begun) {
        return [&begun, opened = opened_] {
            begun.count_down();
            opened.wait();
        };
    }
    void open() {
        if (!open_) {
            open_ = true;
            promise_.set_value();
        }
    }
    ~Gate() { open(); }

private:
    std::promise<void> promise_;
    std::shared_future<void> opened_ = promise_.get_future().share();
    bool open_ = false;
};

// What a refusal says, once it comes; a job run instead says "ran".
std::future<std::string> refusal(
    const std::function<bool(StatementPool::Job, StatementPool::Refuse)>& spawn) {
    auto promise = std::make_shared<std::promise<std::string>>();
    auto result = promise->get_future();
    EXPECT_TRUE(spawn([promise] { promise->set_value("ran"); },
                      [promise](const Error& refused) { promise->set_value(refused.message()); }));
    return result;
}

const auto ignore_refusal = [](const Error&) {};

TEST_F(DatabaseTest, AStatementIsRefusedWhenItsWaitIsOverWhileEveryThreadIsHeld) {
    StatementLimits limits;
    limits.refuse_after = 100ms;
    StatementPool pool(2, limits);
    Gate gate;
    std::latch begun(2);
    pool.spawn(gate.job(begun), ignore_refusal);
    pool.spawn(gate.job(begun), ignore_refusal);
    begun.wait();
    const auto spawn = [&](StatementPool::Job job, StatementPool::Refuse refuse) {
        return pool.spawn(std::move(job), std::move(refuse));
    };
    auto first = refusal(spawn);
    auto second = refusal(spawn);
    // Refused when due, not once a thread frees or another statement comes.
    for (auto* waiting : {&first, &second}) {
        ASSERT_EQ(waiting->wait_for(2s), std::future_status::ready)
            << "a statement waited on while the threads were held";
        EXPECT_EQ(waiting->get(),
                  "refused: the statement waited 100 ms for a thread while long statements held "
                  "them");
    }
}

TEST_F(DatabaseTest, PictureWorkLeavesTheStatementThreadsToTheStatements) {
    run("SELECT 1");
    PictureLimits pictures;
    pictures.threads = 2;
    pictures.refuse_after = 300ms;
    pictures.most_waiting = 1;
    StatementPool pool(StatementPool::default_threads, {}, pictures);
    Gate gate;
    // Slow pictures on every picture thread, one more waiting, and no room
    // for another. Each is taken before the next comes: one waiting fills the
    // line.
    for (int i = 0; i < 2; ++i) {
        std::latch begun(1);
        pool.spawn_picture(gate.job(begun), ignore_refusal);
        begun.wait();
    }
    const auto picture = [&](StatementPool::Job job, StatementPool::Refuse refuse) {
        return pool.spawn_picture(std::move(job), std::move(refuse));
    };
    auto waiting = refusal(picture);
    EXPECT_EQ(refusal(picture).get(), "refused: 1 pictures wait for a thread already");

    // As many statements as there are threads, and one more, answer meanwhile.
    std::vector<std::future<Result<Rows>>> statements;
    for (std::size_t i = 0; i <= StatementPool::default_threads; ++i) {
        statements.push_back(on(pool, "SELECT 1"));
    }
    for (auto& statement : statements) {
        ASSERT_EQ(statement.wait_for(2s), std::future_status::ready)
            << "a statement waited for the pictures";
        EXPECT_EQ(statement.get().value_or(Rows{}), (Rows{{"1"}}));
    }

    // A waiting picture is refused when due, while the others still run.
    ASSERT_EQ(waiting.wait_for(2s), std::future_status::ready);
    EXPECT_EQ(waiting.get(),
              "refused: the picture waited 300 ms for a thread while other pictures held them");
    gate.open();
    EXPECT_EQ(refusal(picture).get(), "ran");
}

TEST_F(DatabaseTest, FilesArePrivateAndADeletedFileIsRecreated) {
    run("CREATE TABLE t (v)");
    struct stat info {};
    ASSERT_EQ(::stat(home_.data_dir().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700U);
    const auto file = home_.data_dir() / "olix.db";
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600U);

    std::filesystem::remove(file);
    EXPECT_EQ(failure("SELECT * FROM t"), "SQLite failure: `no such table: t`");
    EXPECT_TRUE(std::filesystem::exists(file));
}

TEST_F(DatabaseTest, OverlappingInsertsAreNeverLost) {
    run("CREATE TABLE t (v TEXT)");
    constexpr int inserts = 200;
    std::atomic<int> failed{0};
    std::atomic<int> finished{0};
    std::mutex mutex;
    std::condition_variable all_done;
    Runtime runtime(8, 1);
    for (int i = 0; i < inserts; ++i) {
        runtime.spawn([&, i] {
            if (!execute(home_.data_dir(), "INSERT INTO t VALUES (?)", {std::to_string(i)})) {
                ++failed;
            }
            std::lock_guard lock(mutex);
            if (++finished == inserts) {
                all_done.notify_one();
            }
        });
    }
    std::unique_lock lock(mutex);
    all_done.wait(lock, [&] { return finished == inserts; });
    EXPECT_EQ(failed.load(), 0);
    EXPECT_EQ(run("SELECT count(*), count(DISTINCT v) FROM t"), (Rows{{"200", "200"}}));
}

// Runs statements on a file with SQLite itself, as another program would.
void write_with_sqlite(const std::filesystem::path& file, const std::vector<std::string>& sql) {
    std::filesystem::create_directories(file.parent_path());
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &raw), SQLITE_OK);
    const std::unique_ptr<sqlite3, decltype(&sqlite3_close)> db(raw, &sqlite3_close);
    for (const auto& statement : sql) {
        ASSERT_EQ(sqlite3_exec(db.get(), statement.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
            << statement << ": " << sqlite3_errmsg(db.get());
    }
}

std::string digest(const std::filesystem::path& file) {
    inference::Sha256 sha;
    EXPECT_TRUE(sha.update(testing_support::read_file(file)));
    return sha.hex().value_or("");
}

TEST_F(DatabaseTest, AFileWithSomethingInItKeepsItsJournalModeAndItsBytes) {
    const auto file = home_.data_dir() / "olix.db";
    const std::pair<std::string, std::vector<std::string>> files[] = {
        {"another program's",
         {"CREATE TABLE accounts (id INTEGER PRIMARY KEY, owner TEXT, balance INTEGER)",
          "INSERT INTO accounts (owner, balance) VALUES ('ann', 10), ('bob', 20)"}},
        {"a history in a rollback journal",
         {"CREATE TABLE olix (id INTEGER PRIMARY KEY AUTOINCREMENT, text TEXT NOT NULL)",
          "INSERT INTO olix (text) VALUES ('kept')", "PRAGMA user_version = 1"}},
        {"a newer schema's",
         {"CREATE TABLE olix (id INTEGER PRIMARY KEY, text TEXT NOT NULL, kind TEXT NOT NULL)",
          "INSERT INTO olix (text, kind) VALUES ('from the newer version', 'T')",
          "PRAGMA user_version = 7"}},
        {"marked by another program, with no tables", {"PRAGMA application_id = 1234"}},
    };
    // What the page reads before it decides, and a statement of anyone's.
    const std::string reads[] = {
        "PRAGMA user_version",
        "PRAGMA application_id",
        "SELECT name, \"notnull\", dflt_value, pk FROM pragma_table_info('olix')",
        "SELECT name FROM sqlite_master WHERE type IN ('table', 'view')",
        "PRAGMA journal_mode",
        "SELECT count(*) FROM sqlite_master",
    };
    for (const auto& [kind, sql] : files) {
        std::filesystem::remove_all(home_.data_dir());
        write_with_sqlite(file, sql);
        const std::string before = digest(file);
        for (const auto& query : reads) {
            run(query);
        }
        EXPECT_EQ(run("PRAGMA journal_mode"), (Rows{{"delete"}})) << kind;
        EXPECT_EQ(digest(file), before) << kind;
        EXPECT_FALSE(std::filesystem::exists(file.string() + "-wal")) << kind;
    }
    // A new file, and one left empty, are this program's: turned to WAL, and
    // made to give back the space of what is deleted.
    for (const bool left_empty : {false, true}) {
        std::filesystem::remove_all(home_.data_dir());
        if (left_empty) {
            testing_support::write_file(file, "");
        }
        EXPECT_EQ(run("PRAGMA journal_mode"), (Rows{{"wal"}})) << left_empty;
        EXPECT_EQ(run("PRAGMA auto_vacuum"), (Rows{{"2"}})) << left_empty;
    }
}

TEST_F(DatabaseTest, DeletedSpaceIsGivenBackInStepsAndAnOlderFileIsRebuiltToDoSo) {
    const auto file = home_.data_dir() / "olix.db";
    const std::string space =
        "SELECT page_count, freelist_count, auto_vacuum FROM "
        "pragma_page_count, pragma_freelist_count, pragma_auto_vacuum";
    const auto pages = [&] {
        const Rows rows = run(space);
        return std::make_tuple(std::stoll(rows.at(0).at(0)), std::stoll(rows.at(0).at(1)),
                               rows.at(0).at(2));
    };
    // A history as older versions left it: no auto-vacuum, and a large entry
    // deleted, whose pages stay free in the file.
    write_with_sqlite(
        file, {"PRAGMA journal_mode=WAL", "CREATE TABLE olix (text TEXT NOT NULL)",
               "INSERT INTO olix VALUES (hex(randomblob(3000000)))",
               "INSERT INTO olix VALUES ('kept')", "DELETE FROM olix WHERE text <> 'kept'"});
    const auto [old_pages, old_free, old_mode] = pages();
    EXPECT_EQ(old_mode, "0");
    ASSERT_GT(old_free * 4, old_pages);
    // Giving back does nothing here; rebuilt, the file has no free page and
    // gives back from then on.
    run("PRAGMA incremental_vacuum(100)");
    EXPECT_EQ(std::get<1>(pages()), old_free);
    run("VACUUM");
    const auto [rebuilt_pages, rebuilt_free, rebuilt_mode] = pages();
    EXPECT_EQ(rebuilt_mode, "2");
    EXPECT_EQ(rebuilt_free, 0);
    EXPECT_LT(rebuilt_pages * 4, old_pages);
    EXPECT_EQ(run("SELECT text FROM olix"), (Rows{{"kept"}}));
    EXPECT_LT(std::filesystem::file_size(file), 1'000'000u);

    // A large entry deleted goes back to the system as many pages a step as asked.
    run("INSERT INTO olix VALUES (hex(randomblob(3000000)))");
    run("DELETE FROM olix WHERE text <> 'kept'");
    const auto [full_pages, full_free, full_mode] = pages();
    EXPECT_EQ(full_mode, "2");
    ASSERT_GT(full_free, 1000);
    run("PRAGMA incremental_vacuum(256)");
    const auto [step_pages, step_free, step_mode] = pages();
    EXPECT_EQ(step_free, full_free - 256);
    // The pages that map the others go with them.
    EXPECT_LE(step_pages, full_pages - 256);
    EXPECT_GT(step_pages, full_pages - 260);
    run("PRAGMA incremental_vacuum");
    EXPECT_EQ(std::get<1>(pages()), 0);
    EXPECT_EQ(run("SELECT text FROM olix"), (Rows{{"kept"}}));
    EXPECT_LT(std::filesystem::file_size(file), 1'000'000u);
}

// Makes a file unchangeable for as long as it lives, where the file system
// can: even root cannot write it then.
class Unchangeable {
public:
    explicit Unchangeable(std::filesystem::path file) : file_(std::move(file)) {
        held_ = std::system(("chattr +i '" + file_.string() + "' 2>/dev/null").c_str()) == 0;
    }
    ~Unchangeable() {
        if (held_) {
            std::system(("chattr -i '" + file_.string() + "'").c_str());
        }
    }
    Unchangeable(const Unchangeable&) = delete;
    Unchangeable& operator=(const Unchangeable&) = delete;
    bool held() const { return held_; }

private:
    std::filesystem::path file_;
    bool held_ = false;
};

// The data folder mounted read-only on itself, as long as it lives.
class ReadOnlyMount {
public:
    explicit ReadOnlyMount(std::filesystem::path dir) : dir_(std::move(dir)) {
        mounted_ = ::mount(dir_.c_str(), dir_.c_str(), nullptr, MS_BIND, nullptr) == 0;
        if (mounted_ && ::mount(nullptr, dir_.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY,
                                nullptr) != 0) {
            ::umount2(dir_.c_str(), MNT_DETACH);
            mounted_ = false;
        }
    }
    ~ReadOnlyMount() {
        if (mounted_) {
            ::umount2(dir_.c_str(), MNT_DETACH);
        }
    }
    ReadOnlyMount(const ReadOnlyMount&) = delete;
    ReadOnlyMount& operator=(const ReadOnlyMount&) = delete;
    bool mounted() const { return mounted_; }

private:
    std::filesystem::path dir_;
    bool mounted_ = false;
};

TEST_F(DatabaseTest, AHistoryThatCannotBeWrittenIsRead) {
    const auto file = home_.data_dir() / "olix.db";
    const std::string readonly = "SQLite failure: `attempt to write a readonly database`";
    int tried = 0;
    for (const std::string mode : {"wal", "delete"}) {
        for (const bool mount : {false, true}) {
            std::filesystem::remove_all(home_.data_dir());
            run("CREATE TABLE olix (id INTEGER PRIMARY KEY, text TEXT NOT NULL)");
            run("INSERT INTO olix (text) VALUES ('kept')");
            run("PRAGMA journal_mode=" + mode);
            const std::string before = digest(file);
            std::unique_ptr<Unchangeable> frozen;
            std::unique_ptr<ReadOnlyMount> mounted;
            if (mount) {
                mounted = std::make_unique<ReadOnlyMount>(home_.data_dir());
                if (!mounted->mounted()) {
                    continue;
                }
            } else {
                frozen = std::make_unique<Unchangeable>(file);
                if (!frozen->held()) {
                    continue;
                }
            }
            ++tried;
            const std::string where = mode + (mount ? " on a read-only mount" : " made immutable");
            EXPECT_EQ(run("SELECT text FROM olix"), (Rows{{"kept"}})) << where;
            EXPECT_EQ(run("PRAGMA user_version"), (Rows{{"0"}})) << where;
            EXPECT_EQ(failure("INSERT INTO olix (text) VALUES ('new')"), readonly) << where;
            EXPECT_EQ(failure("CREATE TABLE IF NOT EXISTS more (v)"), readonly) << where;
            EXPECT_EQ(run("SELECT count(*) FROM olix"), (Rows{{"1"}})) << where;
            EXPECT_EQ(digest(file), before) << where;
        }
    }
    if (tried == 0) {
        GTEST_SKIP() << "neither chattr +i nor a read-only bind mount is possible here";
    }
}

// A small file system of its own on the data folder, as long as it lives.
class SmallDisk {
public:
    explicit SmallDisk(std::filesystem::path dir) : dir_(std::move(dir)) {
        std::filesystem::create_directories(dir_);
        mounted_ = ::mount("tmpfs", dir_.c_str(), "tmpfs", 0, "size=256k,mode=0700") == 0;
    }
    ~SmallDisk() {
        if (mounted_) {
            ::umount2(dir_.c_str(), MNT_DETACH);
        }
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    bool mounted() const { return mounted_; }

    // Takes every byte that is left.
    void fill() const {
        std::ofstream filler(dir_ / "filler", std::ios::binary);
        const std::string block(4096, 'x');
        while (filler.write(block.data(), block.size()) && filler.flush()) {
        }
    }
    void make_room() const { std::filesystem::remove(dir_ / "filler"); }

private:
    std::filesystem::path dir_;
    bool mounted_ = false;
};

// A full disk meets SQLite where it writes a page, and where it makes the
// files beside the history (its -shm) to open it at all; either way the
// error says the disk is full, for the page to tell as much.
TEST_F(DatabaseTest, AFullDiskIsToldAsAFullDisk) {
    const SmallDisk disk(home_.data_dir());
    if (!disk.mounted()) {
        GTEST_SKIP() << "needs root, to mount a small file system";
    }
    const std::string full = "SQLite failure: `database or disk is full`";
    run("CREATE TABLE olix (id INTEGER PRIMARY KEY, text TEXT NOT NULL)");
    EXPECT_EQ(failure("INSERT INTO olix (text) VALUES (hex(zeroblob(1000000)))"), full);
    disk.fill();
    EXPECT_EQ(failure("SELECT count(*) FROM olix"), full);
    EXPECT_EQ(failure("INSERT INTO olix (text) VALUES ('a copy')"), full);
    disk.make_room();
    EXPECT_EQ(run("INSERT INTO olix (text) VALUES ('a copy')"), Rows{});
    EXPECT_EQ(run("SELECT text FROM olix"), (Rows{{"a copy"}}));
}

TEST(RowsJsonTest, ListOfListsOfTexts) {
    EXPECT_EQ(rows_to_json({}), "[]");
    EXPECT_EQ(rows_to_json({{"1", "a\"b"}, {}}), R"([["1","a\"b"],[]])");
}

}  // namespace
}  // namespace olix
