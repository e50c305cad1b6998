// Fetching the speech side's files: which are asked for, what lands under
// which name, what the log says, and what a bad answer leaves behind.

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "common/log.hpp"
#include "inference/download.hpp"
#include "inference/model_source.hpp"
#include "inference/models_dir.hpp"
#include "inference/ort_runtime.hpp"
#include "inference/sha256.hpp"
#include "log_capture.hpp"
#include "speech/init.hpp"
#include "speech/model_files.hpp"
#include "speech/state.hpp"
#include "test_support.hpp"
#include "tls_test_server.hpp"

namespace {

using olix::inference::ModelSource;
using olix::speech::MODEL_FILES;
using olix::testing_support::HttpsAnswer;
using olix::testing_support::TempHome;
using olix::testing_support::TlsTestServer;

// The lines of the speech side's log since the last call, without their
// stamps; their levels ("WARN") go to `levels` when it is given.
std::vector<std::string> take_audio_log(std::vector<std::string>* levels = nullptr) {
    std::vector<std::string> lines;
    for (const std::string& line : olix::testing_support::LogCapture::installed().take()) {
        const std::string_view tag = "[olix_lib::audio][";
        const auto at = line.find(tag);
        if (at != std::string::npos) {
            const auto end = line.find("] ", at + tag.size());
            lines.push_back(line.substr(end + 2));
            if (levels != nullptr) {
                levels->push_back(line.substr(at + tag.size(), end - at - tag.size()));
            }
        }
    }
    return lines;
}

// The warning for a file that could not be fetched, with what to do about it.
std::string not_fetched(const std::string& failure, const std::filesystem::path& dir) {
    return "  \u2717 " + failure +
           "; dictation needs it: Olix tries again at its next start, or copy it into " +
           dir.string() + " (README, \"Speech models\")";
}

std::string read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void write(const std::filesystem::path& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

constexpr const char* abc_sha256 =
    "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

std::string sha256_of(const std::string& bytes) {
    olix::inference::Sha256 digest;
    EXPECT_TRUE(digest.update(bytes));
    return digest.hex().value_or("");
}

std::string upper(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return text;
}

const std::filesystem::path runtime_dir = OLIX_RUNTIME_DIR;

class model_files : public testing::Test {
protected:
    void SetUp() override {
        take_audio_log();
        std::filesystem::create_directories(dir);
        source.base_url = server.url("/models");
        source.ca_file = server.ca_file().string();
    }

    // Every model file but the gate, which the program comes with in a copy
    // that fails its pin; answers where that copy is.
    std::filesystem::path all_but_a_gate_that_fails_its_pin() {
        for (const auto name : MODEL_FILES) {
            if (name != "silero_vad_v4.onnx") {
                write(dir / name, "");
            }
        }
        const auto shipped = home.path() / "share" / "silero_vad.onnx";
        std::filesystem::create_directories(shipped.parent_path());
        write(shipped, "not the pinned model");
        return shipped;
    }

    TempHome home;
    TlsTestServer server{home.path()};
    std::filesystem::path dir = home.path() / "models";
    ModelSource source = olix::inference::built_in_model_source();
};

TEST_F(model_files, FilesThatAreThereAreNeitherFetchedNorLookedAt) {
    for (const auto name : MODEL_FILES) {
        write(dir / name, "");  // even an empty file counts as there
    }
    write(dir / olix::inference::ort::ORT_LIBRARY_FILE, "");
    olix::speech::fetch_missing_files(dir, source);
    EXPECT_EQ(server.requests(), std::vector<std::string>{});
    EXPECT_EQ(take_audio_log(), std::vector<std::string>{});
    EXPECT_EQ(std::string(std::getenv("ORT_DYLIB_PATH")), (dir / "libonnxruntime.so.1").string());
}

TEST_F(model_files, EachMissingFileIsFetchedInTurnAndEveryFailureIsItsOwn) {
    server.answer("/models/decoder_joint-model.int8.onnx", {200, "decoder"});
    server.answer("/models/moved", {200, "encoder"});
    server.answer("/models/encoder-model.int8.onnx",
                  {302, "", {"Location: " + server.url("/models/moved")}});
    server.answer("/models/nemo128.onnx", {204, ""});
    server.answer("/models/silero_vad_v4.onnx", {200, "not the pinned model"});
    // vocab.txt is not served: 404.
    server.answer("/models/libonnxruntime.so.1", {200, "abc"});
    source.sha256["libonnxruntime.so.1"] = abc_sha256;
    write(dir / "vocab.tmp", "left by an earlier start");

    olix::speech::fetch_missing_files(dir, source);

    const std::string base = server.url("/models");
    EXPECT_EQ(
        take_audio_log(),
        (std::vector<std::string>{
            "Downloading decoder_joint-model.int8.onnx...",
            "  \u2713 decoder_joint-model.int8.onnx",
            "Downloading encoder-model.int8.onnx...",
            "  \u2713 encoder-model.int8.onnx",
            "Downloading nemo128.onnx...",
            not_fetched("nemo128.onnx: HTTP 204 No Content for " + base + "/nemo128.onnx", dir),
            "Downloading silero_vad_v4.onnx...",
            not_fetched(
                "silero_vad_v4.onnx: the SHA-256 of " + base +
                    "/silero_vad_v4.onnx is "
                    "c682bddd11bf3be78651695bb76250f83a99cc787c2fc8ab45219adc2dbbb549, not the "
                    "pinned a35ebf52fd3ce5f1469b2a36158dba761bc47b973ea3382b3186ca15b1f5af28",
                dir),
            "Downloading vocab.txt...",
            not_fetched("vocab.txt: http status: 404", dir),
            "Downloading libonnxruntime.so.1...",
            "  \u2713 libonnxruntime.so.1",
        }));
    EXPECT_EQ(read(dir / "decoder_joint-model.int8.onnx"), "decoder");
    EXPECT_EQ(read(dir / "encoder-model.int8.onnx"), "encoder");
    EXPECT_EQ(read(dir / "libonnxruntime.so.1"), "abc");
    for (const auto* absent :
         {"nemo128.onnx", "nemo128.tmp", "silero_vad_v4.onnx", "silero_vad_v4.tmp", "vocab.txt",
          "decoder_joint-model.int8.tmp", "libonnxruntime.so.tmp"}) {
        EXPECT_FALSE(std::filesystem::exists(dir / absent)) << absent;
    }
    // An attempt that fails takes an earlier partial file along.
    EXPECT_FALSE(std::filesystem::exists(dir / "vocab.tmp"));
}

// Each missing file is told once, as a warning with what to do; a load that
// could only fail on them is not tried, and so says nothing more.
TEST_F(model_files, WithNoServerEachFileIsToldOnceAsAWarningAndNoLoadIsTried) {
    source.base_url = "https://127.0.0.1:9/models";  // nothing listens there
    const auto models = home.path() / "data" / "models";
    olix::speech::init(models, source);

    std::vector<std::string> levels;
    const auto lines = take_audio_log(&levels);
    ASSERT_EQ(lines.size(), 12u);
    std::vector<std::string> names(MODEL_FILES.begin(), MODEL_FILES.end());
    names.emplace_back("libonnxruntime.so.1");
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(lines[2 * i], "Downloading " + names[i] + "...");
        EXPECT_TRUE(lines[2 * i + 1].starts_with("  \u2717 " + names[i] + ": "))
            << lines[2 * i + 1];
        EXPECT_TRUE(lines[2 * i + 1].ends_with(
            "; dictation needs it: Olix tries again at its next start, or copy it into " +
            models.string() + " (README, \"Speech models\")"))
            << lines[2 * i + 1];
        EXPECT_EQ(levels[2 * i + 1], "WARN") << lines[2 * i + 1];
    }
    ASSERT_NE(olix::speech::PREPARATION_PROBLEM.get(), nullptr);
    EXPECT_TRUE(olix::speech::PREPARATION_PROBLEM.get()->starts_with(names[0] + ": "));
    EXPECT_TRUE(olix::speech::PREPARATION_PROBLEM.get()->ends_with(
        "; the speech model's files go in " + models.string()))
        << *olix::speech::PREPARATION_PROBLEM.get();
    EXPECT_EQ(std::string(std::getenv("ORT_DYLIB_PATH")),
              (models / "libonnxruntime.so.1").string());
    EXPECT_EQ(olix::speech::INIT_STATUS.load(), olix::speech::InitPhase::loading_parakeet);
    EXPECT_FALSE(olix::speech::INIT_DONE.load());
    ASSERT_NE(olix::inference::MODELS_DIR.get(), nullptr);
    EXPECT_EQ(*olix::inference::MODELS_DIR.get(), models);
}

// A hub answers a large file's URL with a redirect to its storage that states
// the file's SHA-256 as X-Linked-Etag; the storage's own tag is something else.
TEST_F(model_files, TheDigestAServerStatesLetsTheRightFileInAndKeepsAWrongOneOut) {
    const std::string quoted_decoder = "\"" + sha256_of("decoder") + "\"";
    server.answer("/models/decoder_joint-model.int8.onnx",
                  {302,
                   "",
                   {"Location: " + server.url("/store/decoder"), "X-Linked-Etag: " + quoted_decoder,
                    "ETag: " + quoted_decoder}});
    server.answer("/store/decoder",
                  {200, "decoder", {"ETag: \"d41d8cd98f00b204e9800998ecf8427e\""}});
    // A weak tag in capitals still states a digest, here another file's.
    server.answer("/models/encoder-model.int8.onnx",
                  {200, "encoder", {"ETag: W/\"" + upper(sha256_of("other")) + "\""}});
    // A small file's tag is a shorter hash: no digest stated.
    server.answer("/models/nemo128.onnx",
                  {200, "nemo", {"ETag: \"3b18e512dba79e4c8300dd08aeb37f8e728b8dad\""}});
    // The first answer's tag decides, not the storage's.
    server.answer("/models/vocab.txt", {302,
                                        "",
                                        {"Location: " + server.url("/store/vocab"),
                                         "X-Linked-Etag: \"" + sha256_of("other") + "\""}});
    server.answer("/store/vocab", {200, "vocab", {"ETag: \"" + sha256_of("vocab") + "\""}});
    write(dir / "silero_vad_v4.onnx", "");
    write(dir / olix::inference::ort::ORT_LIBRARY_FILE, "");

    olix::speech::fetch_missing_files(dir, source);

    const std::string base = server.url("/models");
    const std::string encoder_refused = "encoder-model.int8.onnx: the SHA-256 of " + base +
                                        "/encoder-model.int8.onnx is " + sha256_of("encoder") +
                                        ", not the " + sha256_of("other") + " its server states";
    EXPECT_EQ(take_audio_log(),
              (std::vector<std::string>{
                  "Downloading decoder_joint-model.int8.onnx...",
                  "  \u2713 decoder_joint-model.int8.onnx",
                  "Downloading encoder-model.int8.onnx...",
                  not_fetched(encoder_refused, dir),
                  "Downloading nemo128.onnx...",
                  "  \u2713 nemo128.onnx",
                  "Downloading vocab.txt...",
                  not_fetched("vocab.txt: the SHA-256 of " + base + "/vocab.txt is " +
                                  sha256_of("vocab") + ", not the " + sha256_of("other") +
                                  " its server states",
                              dir),
              }));
    EXPECT_EQ(read(dir / "decoder_joint-model.int8.onnx"), "decoder");
    EXPECT_EQ(read(dir / "nemo128.onnx"), "nemo");
    for (const auto* absent :
         {"encoder-model.int8.onnx", "encoder-model.int8.tmp", "vocab.txt", "vocab.tmp"}) {
        EXPECT_FALSE(std::filesystem::exists(dir / absent)) << absent;
    }
    // What init_status tells the page.
    ASSERT_NE(olix::speech::PREPARATION_PROBLEM.get(), nullptr);
    EXPECT_EQ(*olix::speech::PREPARATION_PROBLEM.get(),
              encoder_refused + "; the speech model's files go in " + dir.string());
}

// The two files the program comes with are copied in, each checked against
// its pin; one that fails its pin is fetched like any other.
TEST_F(model_files, FilesThatComeWithTheProgramAreCopiedInUnderTheirPins) {
    const auto shipped = all_but_a_gate_that_fails_its_pin();
    const olix::speech::BundledFiles bundled{
        {"libonnxruntime.so.1", runtime_dir / "libonnxruntime.so.1"},
        {"silero_vad_v4.onnx", shipped}};

    olix::speech::fetch_missing_files(dir, source, bundled);

    EXPECT_EQ(take_audio_log(),
              (std::vector<std::string>{
                  "Copying silero_vad_v4.onnx from " + shipped.string() + "...",
                  "  \u2717 silero_vad_v4.onnx: the SHA-256 of " + shipped.string() + " is " +
                      sha256_of("not the pinned model") +
                      ", not the pinned "
                      "a35ebf52fd3ce5f1469b2a36158dba761bc47b973ea3382b3186ca15b1f5af28",
                  "Downloading silero_vad_v4.onnx...",
                  not_fetched("silero_vad_v4.onnx: http status: 404", dir),
                  "Copying libonnxruntime.so.1 from " +
                      (runtime_dir / "libonnxruntime.so.1").string() + "...",
                  "  \u2713 libonnxruntime.so.1",
              }));
    EXPECT_EQ(read(dir / "libonnxruntime.so.1"), read(runtime_dir / "libonnxruntime.so.1"));
    for (const auto* absent :
         {"silero_vad_v4.onnx", "silero_vad_v4.tmp", "libonnxruntime.so.tmp"}) {
        EXPECT_FALSE(std::filesystem::exists(dir / absent)) << absent;
    }
}

// The speech model's hub serves the model alone: what comes with the program
// is never asked of it. A mirror the user names may serve it (above).
TEST_F(model_files, TheModelsHubIsNeverAskedForWhatComesWithTheProgram) {
    source = olix::inference::built_in_model_source();
    source.timeout_seconds = 2;  // should it be asked all the same
    const auto shipped = all_but_a_gate_that_fails_its_pin();

    olix::speech::fetch_missing_files(dir, source, {{"silero_vad_v4.onnx", shipped}});

    std::vector<std::string> levels;
    const auto lines = take_audio_log(&levels);
    const std::string remedy =
        "; dictation needs it: install Olix again, name a mirror in "
        "models.json, or copy it into " +
        dir.string() + " (README, \"Speech models\")";
    ASSERT_EQ(lines.size(), 4u) << testing::PrintToString(lines);
    EXPECT_EQ(lines[0], "Copying silero_vad_v4.onnx from " + shipped.string() + "...");
    EXPECT_EQ(lines[2],
              "  \u2717 silero_vad_v4.onnx: its copy beside the program is refused, "
              "and the model's hub does not serve it" +
                  remedy);
    EXPECT_EQ(lines[3],
              "  \u2717 libonnxruntime.so.1: not installed with the program, and the "
              "model's hub does not serve it" +
                  remedy);
    EXPECT_EQ(levels[3], "WARN");
    EXPECT_EQ(server.requests(), std::vector<std::string>{});
}

// models.json may pin another runtime library (a mirror's build): the library
// that pin lets in is the one the loader then accepts.
TEST_F(model_files, ARuntimePinInModelsJsonIsTheOneDownloadAndLoadBothCheck) {
    if (olix::inference::ort::runtime_loaded()) {
        GTEST_SKIP() << "the runtime is already up in this process";
    }
    ::unsetenv("ORT_DYLIB_PATH");
    const std::string other_build = read(runtime_dir / "libonnxruntime.so.1") + "mirror";
    server.answer("/models/libonnxruntime.so.1", {200, other_build});
    const auto models_json = home.path() / "models.json";
    write(models_json, R"({"base_url": ")" + server.url("/models") + R"(", "ca_file": ")" +
                           server.ca_file().string() + R"(", "sha256": {"libonnxruntime.so.1": ")" +
                           sha256_of(other_build) + R"("}})");
    const ModelSource pinned = olix::inference::load_model_source(models_json);
    const auto models = home.path() / "data" / "models";
    std::filesystem::create_directories(models);
    for (const auto name : MODEL_FILES) {
        write(models / name, "");
    }

    olix::speech::init(models, pinned);

    const auto lines = take_audio_log();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[1], "  \u2713 libonnxruntime.so.1");
    EXPECT_EQ(read(models / "libonnxruntime.so.1"), other_build);
    // The speech model's files are empty, but its first session brought the
    // runtime up from the library just downloaded.
    EXPECT_TRUE(olix::inference::ort::runtime_loaded()) << lines.back();
}

TEST(model_download, ACutTransferLeavesNoPartialFileAndTheNextOneFetchesItWhole) {
    TempHome home;
    TlsTestServer server{home.path()};
    olix::https::TransferOptions options;
    options.ca_file = server.ca_file().string();
    const auto target = home.path() / "vocab.txt";
    write(target, "the old vocabulary");

    server.answer("/vocab.txt", HttpsAnswer{200, "abc", {}, 10});
    const auto cut = olix::inference::download_file(server.url("/vocab.txt"), target, options);
    ASSERT_FALSE(cut);
    EXPECT_FALSE(std::filesystem::exists(home.path() / "vocab.tmp"));
    EXPECT_EQ(read(target), "the old vocabulary");

    server.answer("/vocab.txt", HttpsAnswer{200, "abc"});
    ASSERT_TRUE(olix::inference::download_file(server.url("/vocab.txt"), target, options,
                                               std::string(abc_sha256)));
    EXPECT_EQ(read(target), "abc");
    EXPECT_FALSE(std::filesystem::exists(home.path() / "vocab.tmp"));
}

TEST(model_download, RedirectsEndAfterTheTenthAndPlainHttpIsRefused) {
    TempHome home;
    TlsTestServer server{home.path()};
    olix::https::TransferOptions options;
    options.what = "models";
    options.ca_file = server.ca_file().string();
    for (int hop = 0; hop < 11; ++hop) {
        server.answer("/hop" + std::to_string(hop),
                      {302, "", {"Location: " + server.url("/hop" + std::to_string(hop + 1))}});
    }
    server.answer("/hop11", {200, "arrived"});
    server.answer("/hop10-end", {200, "arrived"});
    const auto target = home.path() / "file.onnx";

    EXPECT_TRUE(olix::inference::download_file(server.url("/hop1"), target, options));  // ten hops
    EXPECT_EQ(read(target), "arrived");
    std::filesystem::remove(target);
    EXPECT_FALSE(olix::inference::download_file(server.url("/hop0"), target, options));  // eleven
    EXPECT_FALSE(std::filesystem::exists(target));

    const auto plain = olix::inference::download_file("http://127.0.0.1:1/x.onnx", target, options);
    ASSERT_FALSE(plain);
    EXPECT_EQ(plain.error().message(),
              "refused http://127.0.0.1:1/x.onnx: models are fetched over HTTPS only");
}

TEST(model_source, TheUserFileMovesTheServerAndPinsButBadValuesKeepTheBuiltIn) {
    const ModelSource built_in = olix::inference::built_in_model_source();
    auto moved = olix::inference::apply_model_override(
        built_in, R"({"base_url": "https://mirror.example/models",
                      "sha256": {"vocab.txt": ")" +
                      std::string(abc_sha256) + R"("}})");
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->url_of("vocab.txt"), "https://mirror.example/models/vocab.txt");
    EXPECT_EQ(moved->pin_of("vocab.txt"), abc_sha256);
    EXPECT_EQ(moved->pin_of("libonnxruntime.so.1"), built_in.pin_of("libonnxruntime.so.1"));

    EXPECT_EQ(moved->timeout_seconds, 30);
    auto quick = olix::inference::apply_model_override(built_in, R"({"timeout_seconds": 2})");
    ASSERT_TRUE(quick);
    EXPECT_EQ(quick->timeout_seconds, 2);

    for (const auto* bad :
         {"[]", R"({"base_url": 3})", R"({"sha256": {"vocab.txt": "ABC"}})", R"({"sha256": []})",
          R"({"timeout_seconds": 0})", R"({"timeout_seconds": 2.5})", R"({"timeout_seconds": "2"})",
          R"({"timeout_seconds": 3601})"}) {
        EXPECT_FALSE(olix::inference::apply_model_override(built_in, bad)) << bad;
    }
}

}  // namespace
