// The real headless olix started in a fresh profile with no model server
// within reach: the runtime library and the gate model it comes with are in
// the models directory at once, the runtime is loaded only by the first
// capture, dictation and the listener run through the gate, and the runtime
// leaves nothing in the temporary or cache directory.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "capture_pulse_server.hpp"
#include "files.hpp"
#include "http_client.hpp"
#include "olix_process.hpp"
#include "test_support.hpp"
#include "wait.hpp"

namespace olix {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace testing_support;

json answer(const HeadlessOlix& olix, const std::string& command) {
    return json::parse(call(olix.endpoint(), command, "{}").body, nullptr, false);
}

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

    std::optional<HeadlessOlix> running(std::in_place);
    const HeadlessOlix& olix = *running;
    ASSERT_NE(olix.endpoint().port, 0) << olix.first_line();
    // The runtime library is the last file put in place; the speech model
    // cannot be fetched, and so is not loaded.
    ASSERT_TRUE(wait_until([&] {
        return read_file(log).find("  \u2713 libonnxruntime.so.1") != std::string::npos;
    })) << read_file(log);
    for (const auto& [name, from] : {std::pair{"libonnxruntime.so.1", "libonnxruntime.so.1"},
                                     {"silero_vad_v4.onnx", "silero_vad.onnx"}}) {
        ASSERT_TRUE(fs::exists(models / name)) << read_file(log);
        EXPECT_TRUE(read_file(models / name) == read_file(shipped / from)) << name;
    }
    // Told once the preparation has ended, which follows the log line.
    json status;
    EXPECT_TRUE(wait_until([&] {
        status = answer(olix, "init_status");
        return status.value("ok", "") != "loading parakeet";
    })) << status;
    EXPECT_TRUE(status.value("ok", "").starts_with("failed: decoder_joint-model.int8.onnx: "))
        << status;
    // No speech model and no dictation yet: the runtime library is not loaded.
    const fs::path maps = "/proc/" + std::to_string(olix.pid()) + "/maps";
    auto runtime_loaded = [&] {
        return read_file(maps).find("libonnxruntime") != std::string::npos;
    };
    EXPECT_FALSE(runtime_loaded());

    const fs::path silence = home.path() / "silence.wav";
    ASSERT_EQ(run({OLIX_SOX, "-n", "-r", "16000", "-c", "1", "-b", "16", silence.string(), "trim",
                   "0", "1"}),
              0);
    // Without a gate a second of silence comes back as WAV audio; the gate
    // keeps none of it.
    ASSERT_EQ(answer(olix, "start_recording"), json::parse(R"({"ok":"Recording started"})"));
    ASSERT_EQ(wait_exit(sound.play(silence)), 0);
    EXPECT_EQ(answer(olix, "stop_recording"), json::parse(R"({"ok":""})"));
    EXPECT_TRUE(runtime_loaded()) << "the first recording made the gate";

    ASSERT_EQ(answer(olix, "start_listener"), json::parse(R"({"ok":"Listening started"})"));
    ASSERT_EQ(wait_exit(sound.play(silence)), 0);
    EXPECT_TRUE(wait_until([&] { return answer(olix, "listener_status").value("ok", 0.0) > 0.5; }));
    EXPECT_EQ(answer(olix, "poll_speech")["ok"]["speaking"], false);
    EXPECT_EQ(answer(olix, "stop_listener"), json::parse(R"({"ok":"Stopped"})"));
    running.reset();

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
