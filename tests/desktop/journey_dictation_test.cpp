// Dictation as a person uses it: the voice shortcut held down over a GTK entry
// while speech plays into the microphone, then let go, and what was said is
// typed into the entry. The speech model is a small generated one whose
// transcript is the same whatever the words; the real voice-activity gate in
// front of it is what hears them, so a hold over silence keeps no audio and
// types nothing.

#include <gtest/gtest.h>  // before Xlib, whose macros clash with it

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>

#include "capture_pulse_server.hpp"
#include "child.hpp"
#include "files.hpp"
#include "journey.hpp"
#include "tray_display.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using olix::desktop_test::find_text;
using olix::desktop_test::Journey;
using olix::testing_support::Child;
using olix::testing_support::PulseServer;
using olix::testing_support::read_file;
using olix::testing_support::run;
using olix::testing_support::TempHome;
using olix::testing_support::wait_exit;
using olix::testing_support::wait_until;

// What the generated speech model makes of any recording of more than 70 ms.
const std::string transcript = "hello world a a a a a a a a a a";
const std::string voice_keys = "ctrl+shift+x";  // the voice shortcut's default

// A profile's models directory with all that dictation needs: the generated
// speech model, and the runtime library and gate model that Olix ships.
fs::path dictation_models(const fs::path& dir) {
    fs::create_directories(dir);
    for (const char* name : {"nemo128.onnx", "encoder-model.int8.onnx",
                             "decoder_joint-model.int8.onnx", "vocab.txt"}) {
        fs::copy_file(fs::path(SPEECH_MODELS) / name, dir / name);
    }
    fs::copy_file(fs::path(RUNTIME_DIR) / "libonnxruntime.so.1", dir / "libonnxruntime.so.1");
    fs::copy_file(fs::path(RUNTIME_DIR) / "silero_vad.onnx", dir / "silero_vad_v4.onnx");
    return dir;
}

std::size_t count(const std::string& text, std::string_view part) {
    std::size_t found = 0;
    for (std::size_t at = text.find(part); at != std::string::npos;
         at = text.find(part, at + part.size())) {
        ++found;
    }
    return found;
}

class journey_dictation : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sound_.ready()) << "the private sound server did not start";
        ASSERT_TRUE(olix_.ready()) << olix_.problem();
        // Before the model is loaded a stop answers audio, which is not pasted.
        ASSERT_TRUE(
            wait_until([&] { return log().find("Models ready") != std::string::npos; }, 60s))
            << log();
    }

    std::string log() const { return read_file(olix_.log()); }

    // Presses the voice shortcut and keeps it down. Until the page has bound
    // the shortcut a press does nothing, so it is let go and pressed again.
    bool hold_voice_shortcut() {
        const std::size_t before = count(log(), "Voice shortcut: state=Pressed");
        for (int attempt = 0; attempt < 20; ++attempt) {
            olix_.run({"xdotool", "keydown", voice_keys});
            if (wait_until([&] { return count(log(), "Voice shortcut: state=Pressed") > before; },
                           3s)) {
                return true;
            }
            olix_.run({"xdotool", "keyup", voice_keys});
        }
        return false;
    }

    // Holds the shortcut while the sink plays `wav` to the microphone, then
    // lets go; answers the back end's line on what the recording kept.
    std::string dictate(const fs::path& wav) {
        const std::size_t before = count(log(), "Recorded ");
        EXPECT_TRUE(hold_voice_shortcut()) << log();
        EXPECT_TRUE(sound_.wait_for_capture_streams(1)) << "the microphone was never opened";
        EXPECT_EQ(wait_exit(sound_.play(wav)), 0);
        olix_.run({"xdotool", "keyup", voice_keys});
        EXPECT_TRUE(wait_until([&] { return count(log(), "Recorded ") > before; })) << log();
        const std::string text = log();
        const std::size_t at = text.rfind("Recorded ");
        return at == std::string::npos ? "" : text.substr(at, text.find('\n', at) - at);
    }

    TempHome scratch_;
    PulseServer sound_{scratch_.path()};
    Journey olix_{"", {}, dictation_models(scratch_.path() / "models")};
};

TEST_F(journey_dictation, HoldingTheVoiceShortcutOverSpeechTypesTheTranscriptIntoTheEntry) {
    const fs::path speech = scratch_.path() / "speech.wav";
    const fs::path silence = scratch_.path() / "silence.wav";
    ASSERT_EQ(run({OLIX_ESPEAK, "-w", speech.string(), "please write this down for me"}), 0);
    ASSERT_EQ(run({OLIX_SOX, "-n", "-r", "16000", "-c", "1", "-b", "16", silence.string(), "trim",
                   "0", "1.5"}),
              0);
    Child target(olix_.display(), {PASTE_TARGET});
    ASSERT_EQ(target.next_line(), "focused");

    // Held over silence: the gate keeps nothing, and nothing is typed.
    EXPECT_NE(dictate(silence).find("Recorded 0 samples"), std::string::npos) << log();
    ASSERT_TRUE(sound_.wait_until_idle()) << "the microphone stays open";

    const std::string kept = dictate(speech);
    EXPECT_EQ(kept.find("Recorded 0 samples"), std::string::npos) << kept;
    std::string typed;
    do {
        typed = target.next_line(30s);  // its window gaining the focus again is no text
    } while (typed == "focused");
    EXPECT_EQ(typed, transcript) << log();
    // The transcript went through the clipboard, and so into the history.
    EXPECT_TRUE(wait_until([&] { return find_text(olix_.db(), transcript).has_value(); })) << log();
    EXPECT_TRUE(sound_.wait_until_idle()) << "the microphone stays open";
}

// The voice shortcut tapped as soon as the strip's shortcut works, while the
// preparation is still bringing up the sound system and the models: the tap
// is handled at once, and the dictation runs on until the next tap.
TEST(journey_dictation_at_start, ATapRightAfterStartIsHandledAtOnceAndRecordsUntilTheNextTap) {
    TempHome scratch;
    PulseServer sound(scratch.path());
    ASSERT_TRUE(sound.ready()) << "the private sound server did not start";
    const fs::path speech = scratch.path() / "speech.wav";
    ASSERT_EQ(run({OLIX_ESPEAK, "-w", speech.string(), "right after the start"}), 0);
    Journey olix("", {}, dictation_models(scratch.path() / "models"));
    ASSERT_TRUE(olix.ready()) << olix.problem();
    const auto log = [&] { return read_file(olix.log()); };

    // Until the page has bound the shortcut a tap does nothing, so it is
    // tapped again; the tap it takes is the one that counts.
    std::chrono::steady_clock::time_point tapped;
    bool taken = false;
    for (int attempt = 0; attempt < 20 && !taken; ++attempt) {
        tapped = std::chrono::steady_clock::now();
        olix.run({"xdotool", "key", voice_keys});
        taken = wait_until(
            [&] { return log().find("Voice shortcut: state=Pressed") != std::string::npos; }, 3s);
    }
    ASSERT_TRUE(taken) << log();
    // Its release comes straight after: a main loop that waits elsewhere
    // takes it late, and then counts the tap as a hold that has ended.
    ASSERT_TRUE(wait_until(
        [&] { return log().find("Voice shortcut: state=Released") != std::string::npos; }, 10s))
        << log();
    const auto released = std::chrono::steady_clock::now() - tapped;
    EXPECT_LT(released, 2s) << log();
    EXPECT_TRUE(sound.wait_for_capture_streams(1)) << "the microphone was never opened";
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(log().find("Recorded "), std::string::npos) << "the tap stopped its own dictation\n"
                                                          << log();

    // The next tap ends it with what was said, at once.
    ASSERT_EQ(wait_exit(sound.play(speech)), 0);
    const auto stopping = std::chrono::steady_clock::now();
    olix.run({"xdotool", "key", voice_keys});
    ASSERT_TRUE(wait_until([&] { return log().find("Recorded ") != std::string::npos; }, 30s))
        << log();
    EXPECT_LT(std::chrono::steady_clock::now() - stopping, 3s) << log();
    EXPECT_EQ(log().find("Recorded 0 samples"), std::string::npos) << log();
}

// Offline in a fresh home the speech model cannot be fetched: a tap and a
// second tap record, and say once, in the log and the tray's tooltip, that
// dictation needs the speech model and where to read about it.
TEST(journey_dictation_without_the_model, ATapAndASecondTapSayWhyNothingIsTyped) {
    START_TRAY_DESKTOP(desktop);
    TempHome scratch;
    PulseServer sound(scratch.path());
    ASSERT_TRUE(sound.ready()) << "the private sound server did not start";
    Journey olix(desktop->display());
    ASSERT_TRUE(olix.ready()) << olix.problem();
    const auto log = [&] { return read_file(olix.log()); };
    // The runtime library is the last file the preparation asks for.
    ASSERT_TRUE(wait_until(
        [&] { return log().find("\u2717 libonnxruntime.so.1: ") != std::string::npos; }, 60s))
        << log();
    EXPECT_FALSE(olix.tray_tooltip_shown(3s)) << "a tooltip before any dictation";

    bool taken = false;
    for (int attempt = 0; attempt < 20 && !taken; ++attempt) {
        olix.run({"xdotool", "key", voice_keys});
        taken = wait_until(
            [&] { return log().find("Voice shortcut: state=Pressed") != std::string::npos; }, 3s);
    }
    ASSERT_TRUE(taken) << log();
    EXPECT_TRUE(sound.wait_for_capture_streams(1)) << "the microphone was never opened";
    std::this_thread::sleep_for(1s);
    olix.run({"xdotool", "key", voice_keys});

    const std::string warning = "[WARN] Dictation needs the speech model: ";
    // Why, as the preparation found it, then where to read on.
    const std::string readme = " (README, \"Speech models\")";
    ASSERT_TRUE(wait_until([&] { return log().find(warning) != std::string::npos; }, 30s)) << log();
    const std::string text = log();
    const std::size_t at = text.find(warning);
    const std::string line = text.substr(at, text.find('\n', at) - at);
    EXPECT_GT(line.size(), warning.size() + readme.size()) << line;
    EXPECT_EQ(line.substr(line.size() - readme.size()), readme) << line;
    EXPECT_TRUE(olix.tray_tooltip_shown(5s)) << "the tray says nothing";
    // One attempt, one line.
    EXPECT_EQ(count(log(), warning), 1u) << log();
}

}  // namespace
