// The real headless olix started in a fresh profile with no model server
// within reach: the runtime library and the gate model it comes with are in
// the models directory at once, dictation and the listener run through the
// gate, and the runtime leaves nothing in the temporary or cache directory.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "capture_pulse_server.hpp"
#include "http_client.hpp"
#include "test_support.hpp"

namespace olix {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;
using namespace testing_support;

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool wait_until(const std::function<bool()>& done) {
    for (int tries = 0; tries < 400; ++tries) {
        if (done()) {
            return true;
        }
        std::this_thread::sleep_for(25ms);
    }
    return done();
}

// `olix --headless` with the test's environment; ended by SIGTERM.
class Headless {
public:
    Headless() {
        int out[2];
        EXPECT_EQ(::pipe(out), 0);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(out[1], STDOUT_FILENO);
            const int quiet = ::open("/dev/null", O_WRONLY);
            ::dup2(quiet, STDERR_FILENO);
            ::close(out[0]);
            ::close(out[1]);
            ::execl(OLIX_BINARY, OLIX_BINARY, "--headless", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(out[1]);
        output_ = ::fdopen(out[0], "r");
        char line[512] = {};
        if (std::fgets(line, sizeof line, output_) != nullptr) {
            endpoint_.first_line = line;
        }
        std::smatch parts;
        static const std::regex address(
            R"(^Olix headless: http://127\.0\.0\.1:([0-9]+)/\?token=([0-9a-f]+)\n$)");
        if (std::regex_match(endpoint_.first_line, parts, address)) {
            endpoint_.port = static_cast<std::uint16_t>(std::stoi(parts[1]));
            endpoint_.token = parts[2];
        }
    }
    ~Headless() { stop(); }
    Headless(const Headless&) = delete;
    Headless& operator=(const Headless&) = delete;

    void stop() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
            std::fclose(output_);
        }
    }

    json answer(const std::string& command) const {
        return json::parse(call(endpoint_, command, "{}").body, nullptr, false);
    }
    const Endpoint& endpoint() const { return endpoint_; }

private:
    pid_t pid_ = -1;
    std::FILE* output_ = nullptr;
    Endpoint endpoint_;
};

TEST(offline_start, TheGateAndTheListenerWorkFromTheFirstStartWithoutANetwork) {
    const TempHome home;  // its models.json names a closed loopback port
    PulseServer sound(home.path());
    ASSERT_TRUE(sound.ready());
    const fs::path temporary = home.path() / "tmp";
    fs::create_directories(temporary);
    ::setenv("TMPDIR", temporary.c_str(), 1);
    const fs::path log = home.path() / "state" / "app.olix.desktop" / "logs" / "Olix.log";
    const fs::path models = home.data_dir() / "models";
    const fs::path shipped = fs::path(OLIX_BINARY).parent_path();

    Headless olix;
    ASSERT_NE(olix.endpoint().port, 0) << olix.endpoint().first_line;
    // The preparation ends with the speech model, which cannot be fetched.
    ASSERT_TRUE(wait_until([&] {
        return read_file(log).find("Failed to load Parakeet: ") != std::string::npos;
    })) << read_file(log);
    for (const auto& [name, from] : {std::pair{"libonnxruntime.so.1", "libonnxruntime.so.1"},
                                     {"silero_vad_v4.onnx", "silero_vad.onnx"}}) {
        ASSERT_TRUE(fs::exists(models / name)) << read_file(log);
        EXPECT_TRUE(read_file(models / name) == read_file(shipped / from)) << name;
    }
    const json status = olix.answer("init_status");
    EXPECT_TRUE(status.value("ok", "").starts_with("failed: decoder_joint-model.int8.onnx: "))
        << status;

    const fs::path silence = home.path() / "silence.wav";
    ASSERT_EQ(run({OLIX_SOX, "-n", "-r", "16000", "-c", "1", "-b", "16", silence.string(), "trim",
                   "0", "1"}),
              0);
    // Without a gate a second of silence comes back as WAV audio; the gate
    // keeps none of it.
    ASSERT_EQ(olix.answer("start_recording"), json::parse(R"({"ok":"Recording started"})"));
    ASSERT_EQ(wait_exit(sound.play(silence)), 0);
    EXPECT_EQ(olix.answer("stop_recording"), json::parse(R"({"ok":""})"));

    ASSERT_EQ(olix.answer("start_listener"), json::parse(R"({"ok":"Listening started"})"));
    ASSERT_EQ(wait_exit(sound.play(silence)), 0);
    EXPECT_TRUE(wait_until([&] { return olix.answer("listener_status").value("ok", 0.0) > 0.5; }));
    EXPECT_EQ(olix.answer("poll_speech")["ok"]["speaking"], false);
    EXPECT_EQ(olix.answer("stop_listener"), json::parse(R"({"ok":"Stopped"})"));
    olix.stop();

    // The runtime ran (the gate did), and left no debug log or telemetry store.
    for (const fs::path& dir : {temporary, home.path() / "cache"}) {
        if (!fs::exists(dir)) {
            continue;
        }
        for (const auto& entry : fs::recursive_directory_iterator(dir)) {
            const std::string name = entry.path().filename().string();
            EXPECT_FALSE(name.starts_with("mat-debug-") || name == ".ses" ||
                         name == "onnxruntime.db")
                << entry.path();
        }
    }
}

}  // namespace
}  // namespace olix
