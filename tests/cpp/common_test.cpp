#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "common/channel.hpp"
#include "common/error.hpp"
#include "common/file.hpp"
#include "common/json_input.hpp"
#include "common/log.hpp"
#include "common/once_cell.hpp"
#include "common/panic.hpp"
#include "common/poison_mutex.hpp"
#include "common/private_dir.hpp"
#include "common/text.hpp"
#include "common/thread_pool.hpp"
#include "common/try.hpp"
#include "test_support.hpp"
#include "wait.hpp"

namespace olix {
namespace {

using namespace std::chrono_literals;

TEST(ErrorTest, ChainJoinsOutermostFirst) {
    Error inner("no logits");
    EXPECT_EQ(std::move(inner).context("decode step").context("transcribe").message(),
              "transcribe: decode step: no logits");
    EXPECT_EQ(Error("Unknown language token: ").context("").message(),
              ": Unknown language token: ");
    EXPECT_EQ(os_error(2).message(), "No such file or directory (os error 2)");
}

// A pipeline written with the step macros: each step either passes its value
// on or ends the pipeline with its error, given its outer message.
Result<int> halve(int n) {
    if (n % 2 != 0) {
        return fail(std::to_string(n) + " is odd");
    }
    return n / 2;
}

Result<void> even(int n) {
    if (n % 2 != 0) {
        return fail("odd");
    }
    return {};
}

Result<int> quarter(int n, int* steps) {
    OLIX_TRY(even(n));
    ++*steps;
    OLIX_TRY_AS(int half, halve(n), "first half");
    ++*steps;
    OLIX_TRY_AS(const int quarter, halve(half), "second half");
    ++*steps;
    return quarter;
}

TEST(ErrorTest, StepsPassValuesOnAndStopAtTheFirstErrorWithItsContext) {
    struct Case {
        int input;
        Result<int> expected;
        int steps;
    };
    const Case cases[] = {
        {8, 2, 3},
        {7, std::unexpected(Error("odd")), 0},
        {6, std::unexpected(Error("3 is odd").context("second half")), 2},
    };
    for (const Case& c : cases) {
        int steps = 0;
        EXPECT_EQ(quarter(c.input, &steps), c.expected) << c.input;
        EXPECT_EQ(steps, c.steps) << c.input;
    }
}

TEST(LogTest, LineFormat) {
    // 2026-03-04 05:06:07 UTC
    const auto when = std::chrono::system_clock::time_point(std::chrono::seconds(1772600767));
    EXPECT_EQ(log::format_line(when, "olix_lib::audio", log::Level::Warn, "Recording (model=x)"),
              "[2026-03-04][05:06:07][olix_lib::audio][WARN] Recording (model=x)");
    EXPECT_EQ(log::format_line(when, "olix_lib", log::Level::Error, ""),
              "[2026-03-04][05:06:07][olix_lib][ERROR] ");
}

TEST(LogTest, DropsRecordsBelowTheMinimum) {
    std::vector<std::string> lines;
    log::Logger logger(log::Level::Info,
                       {log::Sink{[&](std::string_view line) { lines.emplace_back(line); }, {}}});
    logger.write(log::Level::Trace, "olix_lib", "trace");
    logger.write(log::Level::Debug, "olix_lib", "debug");
    logger.write(log::Level::Info, "olix_lib", "info");
    logger.write(log::Level::Warn, "olix_lib", "warn");
    logger.write(log::Level::Error, "olix_lib", "error");
    ASSERT_EQ(lines.size(), 3U);
    EXPECT_THAT(lines[0], testing::EndsWith("[olix_lib][INFO] info"));
    EXPECT_THAT(lines[2], testing::EndsWith("[olix_lib][ERROR] error"));
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Each record is in the file as soon as it is written, with no flush; a
// record that would take the file past its size sets it aside as ".1",
// replacing the copy set aside before.
TEST(LogTest, TheFileHoldsEachRecordAtOnceAndKeepsOneSetAsideCopy) {
    const testing_support::TempHome home;
    const auto path = home.path() / "Olix.log";
    const auto aside = home.path() / "Olix.log.1";
    // A record of "record N" is 48 bytes with its line break: two fit in 100.
    log::Logger logger(log::Level::Info, {log::file_sink(path.string(), 100)});
    const auto record = [&](int n) {
        logger.write(log::Level::Info, "olix_lib", "record " + std::to_string(n));
    };
    const auto records = [](const std::filesystem::path& file) {
        std::vector<std::string> numbers;
        std::istringstream lines(read_file(file));
        for (std::string line; std::getline(lines, line);) {
            numbers.push_back(line.substr(line.rfind(' ') + 1));
        }
        return numbers;
    };

    record(1);
    EXPECT_EQ(records(path), (std::vector<std::string>{"1"}));
    record(2);
    EXPECT_EQ(records(path), (std::vector<std::string>{"1", "2"}));
    EXPECT_FALSE(std::filesystem::exists(aside));
    record(3);
    EXPECT_EQ(records(aside), (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(records(path), (std::vector<std::string>{"3"}));
    record(4);
    record(5);
    EXPECT_EQ(records(aside), (std::vector<std::string>{"3", "4"}));
    EXPECT_EQ(records(path), (std::vector<std::string>{"5"}));
    EXPECT_FALSE(std::filesystem::exists(home.path() / "Olix.log.2"));
}

// A line longer than the bound keeps its start, up to a character's start,
// and says how long the message was.
TEST(LogTest, ALongMessageIsCutToTheBoundWithAMark) {
    const auto when = std::chrono::system_clock::time_point(std::chrono::seconds(1772600767));
    const std::string prefix = "[2026-03-04][05:06:07][olix_lib][INFO] ";  // 39 bytes
    struct Case {
        std::string message;
        std::size_t most;
        std::string line;
    };
    const std::vector<Case> cases = {
        {"abcdef", 45, prefix + "abcdef"},  // exactly the bound: whole
        {std::string(100, 'x'), 39 + 10 + 24, prefix + "xxxxxxxxxx [cut: 100 bytes in all]"},
        // "\u00e9" would be cut in half after "x": it goes whole.
        {"x\u00e9" + std::string(98, 'y'), 39 + 2 + 24, prefix + "x [cut: 101 bytes in all]"},
        {std::string(100, 'x'), 10, prefix + " [cut: 100 bytes in all]"},  // only the mark
    };
    for (const Case& c : cases) {
        EXPECT_EQ(log::bounded_line(when, "olix_lib", log::Level::Info, c.message, c.most), c.line)
            << c.most;
    }
    std::vector<std::string> lines;
    log::Logger logger(log::Level::Info,
                       {log::Sink{[&](std::string_view line) { lines.emplace_back(line); }, {}}});
    logger.write(log::Level::Warn, "olix_lib", std::string(3 * log::record_bytes, 'm'));
    ASSERT_EQ(lines.size(), 1U);
    EXPECT_LE(lines[0].size(), log::record_bytes);
    EXPECT_THAT(lines[0], testing::EndsWith("mmm [cut: 196608 bytes in all]"));
}

// One record of many megabytes cannot take a file past the rotation size:
// it is cut to the bound.
TEST(LogTest, NoFileGrowsPastTheRotationByMoreThanOneBoundedRecord) {
    const testing_support::TempHome home;
    const auto path = home.path() / "Olix.log";
    log::Logger logger(log::Level::Info, {log::file_sink(path.string())});
    logger.write(log::Level::Info, "olix_lib", "before");
    logger.write(log::Level::Info, "webview", std::string(2 * log::rotate_bytes, 'z'));
    logger.write(log::Level::Info, "olix_lib", "after");
    for (const auto& file : {path, home.path() / "Olix.log.1"}) {
        if (std::filesystem::exists(file)) {
            EXPECT_LE(std::filesystem::file_size(file), log::rotate_bytes + log::record_bytes)
                << file;
        }
    }
    const std::string text = read_file(path);
    EXPECT_THAT(text, testing::HasSubstr("zzz [cut: 8388608 bytes in all]\n"));
    EXPECT_THAT(text, testing::EndsWith("[olix_lib][INFO] after\n"));
}

unsigned mode_of(const std::filesystem::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

TEST(PrivateDirTest, MissingLevelsAreMadePrivateAndExistingOnesKeepTheirMode) {
    const testing_support::TempHome home;
    const auto base = home.path() / "shared";
    ASSERT_EQ(::mkdir(base.c_str(), 0750), 0);
    ASSERT_EQ(::chmod(base.c_str(), 0750), 0);  // whatever the umask

    ASSERT_TRUE(create_private_dirs(base / "data" / "models"));
    EXPECT_EQ(mode_of(base), 0750U);
    EXPECT_EQ(mode_of(base / "data"), 0700U);
    EXPECT_EQ(mode_of(base / "data" / "models"), 0700U);

    ASSERT_EQ(::chmod((base / "data").c_str(), 0755), 0);
    ASSERT_TRUE(create_private_dirs(base / "data" / "models"));
    EXPECT_EQ(mode_of(base / "data"), 0755U);

    std::ofstream(base / "file") << "in the way";
    const auto refused = create_private_dirs(base / "file" / "below");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "Not a directory (os error 20)");
}

// A settings file of the user's is read at start on the main loop: what is no
// regular file, or too large, is refused at once instead of holding the start
// or filling memory.
TEST(ReadFileTest, OnlyARegularFileWithinTheBoundIsRead) {
    const testing_support::TempHome home;
    const auto fifo = home.path() / "fifo.json";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto zero = home.path() / "zero.json";
    std::filesystem::create_symlink("/dev/zero", zero);
    const auto folder = home.path() / "folder.json";
    std::filesystem::create_directory(folder);
    const auto large = home.path() / "large.json";
    std::ofstream(large) << std::string(small_file_bytes + 1, 'a');
    const auto bound = home.path() / "bound.json";
    std::ofstream(bound) << std::string(small_file_bytes, 'b');
    const struct {
        std::filesystem::path file;
        std::string refusal;  // empty where it is read whole
    } cases[] = {
        {fifo, "not a regular file"},
        {zero, "not a regular file"},
        {folder, "Is a directory (os error 21)"},
        {large, "larger than 1 MiB"},
        {bound, ""},
    };
    for (const auto& [file, refusal] : cases) {
        SCOPED_TRACE(file.filename().string());
        const auto read = read_utf8_file(file);
        if (refusal.empty()) {
            ASSERT_TRUE(read) << read.error().message();
            EXPECT_EQ(read->size(), small_file_bytes);
        } else {
            ASSERT_FALSE(read);
            EXPECT_EQ(read.error().message(), refusal);
        }
    }
    // A caller that reads larger files gives its own bound.
    const auto wide = read_utf8_file(large, 2 * small_file_bytes);
    ASSERT_TRUE(wide) << wide.error().message();
    EXPECT_EQ(wide->size(), small_file_bytes + 1);
}

// The whole of standard error: one record "[date][time][olix_lib][ERROR] PANIC:
// panicked at <file>:<line>:<column>:" whose message follows on the next line.
testing::Matcher<const std::string&> one_panic_line(const std::string& file,
                                                    const std::string& message) {
    return testing::AllOf(
        testing::MatchesRegex(R"(\[[0-9]{4}-[0-9]{2}-[0-9]{2}\]\[[0-9]{2}:[0-9]{2}:[0-9]{2}\].*)"),
        testing::HasSubstr("][olix_lib][ERROR] PANIC: panicked at " + file),
        testing::ContainsRegex(":[0-9]+:[0-9]+:"), testing::EndsWith(":\n" + message + "\n"),
        testing::Not(testing::ContainsRegex("PANIC.*PANIC")));
}

class PanicTest : public testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }

    static void install_stderr_logger() {
        log::install(std::make_unique<log::Logger>(log::Level::Info,
                                                   std::vector<log::Sink>{log::stderr_sink()}));
    }
};

TEST_F(PanicTest, FatalErrorOnAWorkerLogsOneLineAndExitsWithOne) {
    EXPECT_EXIT(
        {
            install_panic_hook();
            install_stderr_logger();
            Runtime runtime(2, 1);
            runtime.spawn([] { throw std::runtime_error("boom"); });
            std::this_thread::sleep_for(10s);
        },
        testing::ExitedWithCode(1), one_panic_line("src/common/thread_pool.cpp:", "boom"));
}

TEST_F(PanicTest, ExplicitPanicNamesItsCaller) {
    EXPECT_EXIT(
        {
            install_stderr_logger();
            panic("bad state");
        },
        testing::ExitedWithCode(1), one_panic_line("tests/cpp/common_test.cpp:", "bad state"));
}

TEST_F(PanicTest, UncaughtExceptionOnAPlainThreadTakesTheSamePath) {
    EXPECT_EXIT(
        {
            install_panic_hook();
            install_stderr_logger();
            std::thread([] { throw std::logic_error("thread failed"); }).join();
        },
        testing::ExitedWithCode(1), one_panic_line("src/common/panic.cpp:", "thread failed"));
}

TEST_F(PanicTest, BeforeTheSinkIsInstalledNothingIsWritten) {
    EXPECT_EXIT(
        {
            install_panic_hook();
            panic("unable to create thread with 8MiB stack");
        },
        testing::ExitedWithCode(1), testing::IsEmpty());
}

TEST(PoisonMutexTest, AFailedHolderPoisonsLaterLockers) {
    PoisonMutex<int> guarded(1);
    ASSERT_TRUE(guarded.lock().has_value());
    try {
        auto guard = guarded.lock();
        **guard = 2;
        throw std::runtime_error("failed inside");
    } catch (const std::runtime_error&) {
    }
    auto refused = guarded.lock();
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message(), "poisoned lock: another task failed inside");
    // The lock was released again with the refusal, and the value is still there.
    EXPECT_EQ(*guarded.lock_ignoring_poison(), 2);
}

TEST(OnceCellTest, FailedInitialiserLeavesItEmptyForARetry) {
    OnceCell<std::string> cell;
    auto failed = cell.get_or_try_init([]() -> Result<std::string> { return fail("offline"); });
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(cell.get(), nullptr);
    auto made = cell.get_or_try_init([]() -> Result<std::string> { return "model"; });
    ASSERT_TRUE(made.has_value());
    EXPECT_EQ(**made, "model");
    EXPECT_FALSE(cell.set("other"));
    EXPECT_EQ(*cell.get(), "model");
}

// Callers that ask to be handed the outcome hold nothing while the one
// attempt runs; they all get its failure, and the next caller tries again.
TEST(OnceCellTest, WaitersAreHandedTheOutcomeOfTheOneAttempt) {
    OnceCell<std::string> cell;
    std::promise<void> release;
    const std::shared_future<void> released = release.get_future().share();
    std::atomic<int> attempts{0};
    auto slow_failure = [&]() -> Result<std::string> {
        ++attempts;
        released.wait();
        return fail("offline");
    };
    std::vector<std::thread> started;
    auto start = [&](OnceCell<std::string>::Job job) -> Result<> {
        started.emplace_back(std::move(job));
        return {};
    };
    std::mutex mutex;
    std::vector<std::string> handed;
    auto keep = [&](const OnceCell<std::string>::Outcome& outcome) {
        std::lock_guard lock(mutex);
        handed.push_back(outcome ? **outcome : outcome.error().message());
    };
    for (int i = 0; i < 5; ++i) {
        cell.when_initialised(slow_failure, start, keep);
    }
    EXPECT_EQ(started.size(), 1U);
    EXPECT_TRUE(handed.empty());
    release.set_value();
    for (auto& thread : started) {
        thread.join();
    }
    EXPECT_EQ(attempts, 1);
    EXPECT_EQ(handed, std::vector<std::string>(5, "offline"));

    // A start that cannot run the job hands its reason and leaves the cell free.
    handed.clear();
    cell.when_initialised(
        slow_failure,
        [](OnceCell<std::string>::Job) -> Result<> {
            return fail("task error: task was cancelled");
        },
        keep);
    EXPECT_EQ(handed, std::vector<std::string>{"task error: task was cancelled"});
    auto made = cell.get_or_share_init([]() -> Result<std::string> { return "model"; });
    ASSERT_TRUE(made.has_value());
    // Once set, the value is handed at once and nothing is started.
    handed.clear();
    cell.when_initialised(slow_failure, start, keep);
    EXPECT_EQ(handed, std::vector<std::string>{"model"});
    EXPECT_EQ(started.size(), 1U);
    EXPECT_EQ(attempts, 1);
}

TEST(ChannelTest, ReceiveEmptyTimeoutAndDisconnect) {
    auto [sender, receiver] = make_channel<int>();
    EXPECT_EQ(receiver.try_recv().error(), RecvError::Empty);
    EXPECT_EQ(receiver.recv_timeout(5ms).error(), RecvError::Timeout);
    ASSERT_TRUE(sender.send(7).has_value());
    {
        Sender<int> second = sender;
        ASSERT_TRUE(second.send(8).has_value());
    }
    EXPECT_EQ(receiver.recv_timeout(1s).value(), 7);
    EXPECT_EQ(receiver.try_recv().value(), 8);

    std::thread late([sender = std::move(sender)] { (void)sender.send(9); });
    EXPECT_EQ(receiver.recv_timeout(5s).value(), 9);
    late.join();
    // Every sender is gone and the queue is empty.
    EXPECT_EQ(receiver.recv_timeout(1s).error(), RecvError::Disconnected);
}

TEST(ChannelTest, SendFailsOnceTheReceiverIsGone) {
    auto [sender, receiver] = make_channel<bool>();
    { auto gone = std::move(receiver); }
    auto sent = sender.send(true);
    ASSERT_FALSE(sent.has_value());
    EXPECT_EQ(sent.error().message(), "sending on a closed channel");
}

TEST(TextTest, Utf8Validation) {
    const std::pair<std::string, bool> cases[] = {
        {"", true},
        {"plain", true},
        {"gr\xC3\xBC\xC3\x9F", true},  // two-byte letters
        {"\xE2\x82\xAC", true},        // euro sign
        {"\xF0\x9F\x98\x80", true},    // emoji
        {"\xC3", false},               // cut sequence
        {"\xC0\xAF", false},           // overlong slash
        {"\xED\xA0\x80", false},       // surrogate
        {"\xF4\x90\x80\x80", false},   // above U+10FFFF
        {"\xFF", false},
        {std::string("a\0b", 3), true},
    };
    for (const auto& [bytes, valid] : cases) {
        EXPECT_EQ(is_valid_utf8(bytes), valid) << testing::PrintToString(bytes);
    }
}

TEST(TextTest, TrimsUnicodeWhiteSpaceOnly) {
    const std::pair<std::string, std::string> cases[] = {
        {"  48\n", "48"},
        {"\t\r\n\v\f x \x0B", "x"},
        {"\xC2\xA0name\xE3\x80\x80", "name"},      // no-break space, ideographic space
        {"\xE2\x80\xA8 a b \xE2\x80\x89", "a b"},  // line separator, thin space
        {"\xE2\x80\x8Bzero-width\xE2\x80\x8B",
         "\xE2\x80\x8Bzero-width\xE2\x80\x8B"},  // not White_Space
        {" \xC2\x85 ", ""},                      // next line
        {"", ""},
    };
    for (const auto& [input, trimmed] : cases) {
        EXPECT_EQ(trim_white_space(input), trimmed) << testing::PrintToString(input);
    }
}

TEST(JsonInputTest, TextThatIsNotJsonSaysWhereAndWhy) {
    struct Case {
        std::string text;
        std::string reason;  // empty for JSON
    };
    const std::string long_text(10'000, 'x');
    const Case cases[] = {
        {R"({"text":"\ud83d\ude00"})", ""},
        {R"({"text":"\ud800"})",
         "not JSON at line 1, column 16: syntax error while parsing value - invalid string: "
         "surrogate U+D800..U+DBFF must be followed by U+DC00..U+DFFF; last read: '\"\\ud800\"'"},
        {R"({"text":"a\udc00"})",
         "not JSON at line 1, column 16: syntax error while parsing value - invalid string: "
         "surrogate U+DC00..U+DFFF must follow U+D800..U+DBFF; last read: '\"a\\udc00'"},
        {"{\"a\":1} x",
         "not JSON at line 1, column 9: syntax error while parsing value - invalid literal; last "
         "read: '1} x'; expected end of input"},
        // Only the end of a long token comes back.
        {R"({"text":")" + long_text + R"(\ud800"})",
         "not JSON at line 1, column 10016: syntax error while parsing value - invalid string: "
         "surrogate U+D800..U+DBFF must be followed by U+DC00..U+DFFF; last read: '\u2026" +
             std::string(33, 'x') + R"(\ud800"')"},
        // A number beyond a double's range, at any depth.
        {R"({"query":"SELECT 1","x":1e400})", "not JSON: number overflow parsing '1e400'"},
        {R"({"a":[[{"b":-1e400}]]})", "not JSON: number overflow parsing '-1e400'"},
        {"[1" + std::string(100, '0') + "e400]",
         "not JSON: number overflow parsing '\u2026" + std::string(36, '0') + "e400'"},
    };
    for (const Case& c : cases) {
        const Result<JsonInput> input = parse_json_input(c.text);
        ASSERT_TRUE(input) << c.text.substr(0, 40);
        EXPECT_EQ(input->value.is_discarded(), !c.reason.empty()) << c.text.substr(0, 40);
        EXPECT_EQ(input->not_json, c.reason) << c.text.substr(0, 40);
    }
}

TEST(RuntimeTest, BlockingWorkAnswersItsValue) {
    Runtime runtime(2, 2);
    auto value = runtime.run_blocking([] { return 41 + 1; });
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(*value, 42);

    std::atomic<int> done{0};
    {
        ThreadPool pool("test", 3);
        for (int i = 0; i < 100; ++i) {
            pool.spawn([&] { ++done; });
        }
    }  // the pool runs what is queued before it joins
    EXPECT_EQ(done.load(), 100);
}

std::size_t threads_of_this_process() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& task :
         std::filesystem::directory_iterator("/proc/self/task")) {
        ++count;
    }
    return count;
}

// Jobs that wait do not hold up the ones behind them: the pool starts a
// thread for each, and its threads end once they have been idle a while.
TEST(RuntimeTest, BlockingPoolGrowsWhileItsJobsWaitAndShrinksWhenIdle) {
    Runtime runtime(2, PoolLimits{0, 64, 200ms});
    const std::size_t before = threads_of_this_process();
    EXPECT_EQ(runtime.blocking_threads(), 0U);

    std::promise<void> release;
    const std::shared_future<void> released = release.get_future().share();
    std::atomic<int> waiting{0};
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(runtime.spawn_blocking_job([&] {
            ++waiting;
            released.wait();
        }));
    }
    EXPECT_TRUE(testing_support::wait_until([&] { return waiting == 20; })) << waiting;
    EXPECT_EQ(runtime.blocking_threads(), 20U);
    EXPECT_EQ(threads_of_this_process(), before + 20);

    std::promise<int> answered;
    std::future<int> answer = answered.get_future();
    runtime.spawn_blocking([] { return 42; },
                           [&](Result<int> value) { answered.set_value(value.value_or(0)); });
    ASSERT_EQ(answer.wait_for(30s), std::future_status::ready) << "it waited behind the others";
    EXPECT_EQ(answer.get(), 42);

    release.set_value();
    EXPECT_TRUE(testing_support::wait_until([&] {
        return runtime.blocking_threads() == 0 && threads_of_this_process() == before;
    })) << runtime.blocking_threads()
        << " threads";
    // It grows again on demand.
    EXPECT_EQ(runtime.run_blocking([] { return 7; }).value_or(0), 7);
}

}  // namespace
}  // namespace olix
