// The dictation and listener commands against a private sound server: one
// recording at a time, one listener at a time, their answers and refusals,
// and what the grabs hand to the transcription while the models are not ready.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "capture_pulse_server.hpp"
#include "command_app.hpp"
#include "log_capture.hpp"
#include "speech/capture_library.hpp"
#include "test_support.hpp"
#include "wait.hpp"

namespace olix {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

class capture_commands : public testing::Test {
protected:
    capture_commands() {
        testing_support::LogCapture::installed();
        app_ = testing_support::command_app();
    }

    // {"ok": value} or {"err": text}, as the page sees it.
    json answer(std::string name, json args = json::object()) {
        const std::optional<shell::Answer> given =
            testing_support::dispatched(*app_, std::move(name), std::move(args), 60s);
        if (!given) {
            return json("no answer");
        }
        return given->ok ? json{{"ok", json::parse(given->body)}} : json{{"err", given->body}};
    }

    static json ok(json value) { return {{"ok", std::move(value)}}; }
    static json err(std::string text) { return {{"err", std::move(text)}}; }

    testing_support::TempHome home_;
    std::unique_ptr<shell::App> app_;
};

TEST_F(capture_commands, OneRecordingAtATimeAnsweredAsWavUntilTheModelIsReady) {
    testing_support::PulseServer server(home_.path());
    ASSERT_TRUE(server.ready());

    EXPECT_EQ(answer("stop_recording"), err("Not currently recording"));
    EXPECT_EQ(answer("start_recording", {{"model", nullptr}}), ok("Recording started"));
    EXPECT_EQ(answer("start_recording"), err("Already recording"));
    // An idle null sink's monitor gives nothing for a while: play something.
    const auto tone = home_.path() / "tone.wav";
    ASSERT_EQ(testing_support::run({OLIX_SOX, "-n", "-r", "16000", "-c", "1", "-b", "16",
                                    tone.string(), "synth", "1", "sine", "440", "vol", "0.5"}),
              0);
    ASSERT_EQ(testing_support::wait_exit(server.play(tone)), 0);
    const json stopped = answer("stop_recording");
    ASSERT_TRUE(stopped.contains("ok")) << stopped;
    const std::string url = stopped["ok"];
    // Without a gate every frame is kept; the speech model is not loaded here.
    const std::string prefix = "data:audio/wav;base64,";
    ASSERT_TRUE(url.starts_with(prefix)) << stopped.dump().substr(0, 80);
    const std::size_t wav_bytes = (url.size() - prefix.size()) / 4 * 3;
    EXPECT_GT(wav_bytes, 44u + 2 * 480);
    EXPECT_EQ(answer("stop_recording"), err("Not currently recording"));

    // Another model name records just the same.
    EXPECT_EQ(answer("start_recording", {{"model", "Parakeet"}}), ok("Recording started"));
    const json again = answer("stop_recording");
    EXPECT_TRUE(again.contains("ok")) << again;
    EXPECT_TRUE(server.wait_until_idle()) << "the microphone stays open";
}

// At start the preparation brings the sound system up, holding the capture
// library for as long as that takes (seconds on some systems). A dictation
// started meanwhile answers from off the calling thread, the main loop, which
// goes on taking the shortcut's release; a stop that comes before the
// microphone is open waits for it and stops that recording.
TEST_F(capture_commands, ARecordingStartedWhileTheSoundSystemComesUpWaitsOffTheCallersThread) {
    testing_support::PulseServer server(home_.path());
    ASSERT_TRUE(server.ready());
    std::promise<void> release;
    std::promise<void> held;
    // Let go of by the test, or after a while should the caller be the one waiting.
    std::thread preparation([&, done = release.get_future()] {
        const std::lock_guard busy(speech::capture_library_mutex());
        held.set_value();
        done.wait_for(3s);
    });
    held.get_future().wait();

    auto dispatched = [&](std::string name) {
        auto promise = std::make_shared<std::promise<shell::Answer>>();
        auto future = promise->get_future();
        shell::Invoke invoke{std::move(name), json::object(), false, "main",
                             shell::Responder([promise](shell::Answer given) {
                                 promise->set_value(std::move(given));
                             })};
        EXPECT_TRUE(command_dispatcher(*app_, invoke));
        return future;
    };
    const auto before = std::chrono::steady_clock::now();
    auto started = dispatched("start_recording");
    auto stopped = dispatched("stop_recording");
    EXPECT_LT(std::chrono::steady_clock::now() - before, 1s) << "the caller waited";
    EXPECT_EQ(started.wait_for(200ms), std::future_status::timeout);
    EXPECT_EQ(stopped.wait_for(200ms), std::future_status::timeout);

    release.set_value();
    preparation.join();
    ASSERT_EQ(started.wait_for(30s), std::future_status::ready);
    const shell::Answer start = started.get();
    EXPECT_TRUE(start.ok) << start.body;
    EXPECT_EQ(start.body, "\"Recording started\"");
    ASSERT_EQ(stopped.wait_for(30s), std::future_status::ready);
    const shell::Answer stop = stopped.get();
    EXPECT_TRUE(stop.ok) << stop.body;
    EXPECT_EQ(answer("stop_recording"), err("Not currently recording"));
    EXPECT_TRUE(server.wait_until_idle()) << "the microphone stays open";
}

TEST_F(capture_commands, WithoutAMicrophoneNothingStartsAndNothingIsLeftBehind) {
    std::filesystem::create_directories(home_.path() / "run");
    ::setenv("XDG_RUNTIME_DIR", (home_.path() / "run").c_str(), 1);
    ::setenv("PULSE_SERVER", ("unix:" + (home_.path() / "run" / "none").string()).c_str(), 1);

    EXPECT_EQ(answer("start_recording"), err("No input device"));
    EXPECT_EQ(answer("stop_recording"), err("Not currently recording"));
    EXPECT_EQ(answer("start_listener"), err("No input device"));
    EXPECT_EQ(answer("poll_speech"), err("Not listening"));
}

TEST_F(capture_commands, TheListenerIsPolledAndGrabbedAndItsNewAudioOfferedOnce) {
    EXPECT_EQ(answer("poll_speech"), err("Not listening"));
    EXPECT_EQ(answer("grab_transcribe"), err("Not listening"));
    EXPECT_EQ(answer("grab_new_transcribe"), err("Not listening"));
    EXPECT_EQ(answer("listener_status"), ok(0.0));
    EXPECT_EQ(answer("stop_listener"), ok("Stopped"));

    testing_support::PulseServer server(home_.path());
    ASSERT_TRUE(server.ready());
    EXPECT_EQ(answer("start_listener"), ok("Listening started"));
    EXPECT_EQ(answer("start_listener"), ok("Already listening"));

    // Silence from the null sink fills the ring; wait for a little over 3 s.
    testing_support::wait_until(
        [&] { return answer("listener_status")["ok"].get<double>() >= 3.2; }, 15s);
    ASSERT_GE(answer("listener_status")["ok"].get<double>(), 3.2);
    const json poll = answer("poll_speech");
    EXPECT_EQ(poll["ok"]["speaking"], false);  // no gate, no speech
    EXPECT_GE(poll["ok"]["new_seconds"].get<double>(), 3.2);

    // The grab length is bounded to 1..30 s; without a speech model the
    // transcript is the text that says so, which is not blank.
    const json downloading = "Models downloading...";
    for (const auto& [seconds, samples] :
         {std::pair{json(0.2), 16000}, {json(nullptr), 48000}, {json(-5), 16000}}) {
        const json grabbed = answer("grab_transcribe", {{"seconds", seconds}});
        EXPECT_EQ(grabbed["ok"]["text"], downloading) << seconds;
        EXPECT_EQ(grabbed["ok"]["samples"], samples) << seconds;
    }
    // A grab of the last seconds moves nothing; a grab of the new audio
    // takes at most its oldest 5 s, and what it took is not offered again.
    EXPECT_GE(answer("poll_speech")["ok"]["new_seconds"].get<double>(), 3.2);
    const json first = answer("grab_new_transcribe");
    EXPECT_EQ(first["ok"]["text"], downloading);
    EXPECT_GE(first["ok"]["samples"].get<int>(), 51200);
    EXPECT_LE(first["ok"]["samples"].get<int>(), 80000);
    EXPECT_LT(answer("poll_speech")["ok"]["new_seconds"].get<double>(), 1.0);

    EXPECT_EQ(answer("stop_listener"), ok("Stopped"));
    EXPECT_EQ(answer("poll_speech"), err("Not listening"));
    EXPECT_EQ(answer("listener_status"), ok(0.0));
    EXPECT_TRUE(server.wait_until_idle()) << "the microphone stays open";
}

TEST_F(capture_commands, ALostMicrophoneEndsTheCaptureAndTheAnswersSaySo) {
    auto& log = testing_support::LogCapture::installed();
    // Only the microphones added below: a removed one leaves nothing to move to.
    testing_support::PulseServer server(home_.path(), false);
    ASSERT_TRUE(server.ready());
    const std::string lost =
        "Stream error: The requested device is no longer available. For example, it has been "
        "unplugged.";

    // A dictation whose microphone goes away ends, and its stop says why.
    std::string mic = server.add_null_source("mic");
    ASSERT_FALSE(mic.empty());
    EXPECT_EQ(answer("start_recording"), ok("Recording started"));
    ASSERT_TRUE(server.wait_for_capture_streams(1));
    ASSERT_TRUE(server.remove_module(mic));
    ASSERT_TRUE(log.wait_for("[olix_lib::audio][ERROR] " + lost, 1));
    EXPECT_EQ(answer("stop_recording"), err(lost));
    EXPECT_EQ(answer("stop_recording"), err("Not currently recording"));

    // So does a listener: the poll the page makes answers the loss.
    mic = server.add_null_source("mic2");
    EXPECT_EQ(answer("start_listener"), ok("Listening started"));
    ASSERT_TRUE(server.wait_for_capture_streams(1));
    ASSERT_TRUE(server.remove_module(mic));
    ASSERT_TRUE(log.wait_for("[olix_lib::audio][ERROR] " + lost, 2));
    json poll = answer("poll_speech");
    for (int i = 0; i < 100 && poll.contains("ok"); ++i) {  // the thread ends just after the line
        std::this_thread::sleep_for(20ms);
        poll = answer("poll_speech");
    }
    EXPECT_EQ(poll, err(lost));
    EXPECT_TRUE(server.wait_until_idle()) << "the lost streams were let go";

    // The next start does not take the ended listener for a running one.
    ASSERT_FALSE(server.add_null_source("mic3").empty());
    EXPECT_EQ(answer("start_listener"), ok("Listening started"));
    ASSERT_TRUE(server.wait_for_capture_streams(1));
    EXPECT_TRUE(answer("poll_speech").contains("ok"));
    EXPECT_EQ(answer("stop_listener"), ok("Stopped"));
    EXPECT_TRUE(server.wait_until_idle());
}

}  // namespace
}  // namespace olix
