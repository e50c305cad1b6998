#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>

#include "common/thread_pool.hpp"
#include "database/database.hpp"
#include "database/statement_pool.hpp"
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
        pool.spawn([&pool, dir = home_.data_dir(), query = std::string(query), promise] {
            promise->set_value(execute(dir, query, {}, pool.limits()));
        });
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
              "SQLite failure: `too many attached databases - max 0`");
    EXPECT_EQ(run("SELECT count(*) FROM t"), (Rows{{"0"}}));
    // Trailing blanks, semicolons and comments are one statement.
    EXPECT_EQ(run("SELECT 1; -- done\n ;"), (Rows{{"1"}}));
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
    };
    for (const auto& [query, error] : refused) {
        EXPECT_EQ(failure(query, {std::string("abcdefgh")}), error) << query;
    }
    EXPECT_EQ(run("SELECT count(*) FROM t"), (Rows{{"0"}}));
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

TEST(RowsJsonTest, ListOfListsOfTexts) {
    EXPECT_EQ(rows_to_json({}), "[]");
    EXPECT_EQ(rows_to_json({{"1", "a\"b"}, {}}), R"([["1","a\"b"],[]])");
}

}  // namespace
}  // namespace olix
