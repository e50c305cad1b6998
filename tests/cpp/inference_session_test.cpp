// The runtime loader and inference sessions against the real ONNX Runtime.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <sstream>
#include <thread>

#include "inference/ort_runtime.hpp"
#include "inference/session.hpp"
#include "inference_support.hpp"

namespace olix::inference {
namespace {

namespace fs = std::filesystem;
using testing_support::runtime_library;
using testing_support::silero_model;
using testing_support::TempHome;
using testing_support::thread_count;

class SessionTest : public ::testing::Test {
protected:
    void SetUp() override { testing_support::use_real_runtime(); }

    static fs::path write_file(const fs::path& dir, const std::string& name,
                               const std::string& bytes) {
        const fs::path file = dir / name;
        std::ofstream(file, std::ios::binary) << bytes;
        return file;
    }

    static bool mapped(const fs::path& file) {
        std::ifstream maps("/proc/self/maps");
        std::stringstream text;
        text << maps.rdbuf();
        return text.str().find(file.string()) != std::string::npos;
    }

    TempHome scratch_;
};

// Runs that need the process's first creation: ctest starts every test in a
// process of its own; run by hand after others, they have nothing to check.
TEST_F(SessionTest, FirstCreationBringsTheRuntimeUpEvenForAMissingFile) {
    if (ort::runtime_loaded()) {
        GTEST_SKIP() << "the runtime is already up in this process";
    }
    const fs::path missing = scratch_.path() / "absent.onnx";
    Result<Session> session = create_session(missing);
    ASSERT_FALSE(session);
    EXPECT_EQ(session.error().chain(),
              std::vector<std::string>{"File at `" + missing.string() + "` does not exist"});
    EXPECT_TRUE(ort::runtime_loaded());
}

// Left to itself the runtime writes mat-debug-<pid>.log and .ses into the
// temporary directory and a telemetry store under the user's cache directory.
TEST_F(SessionTest, BringingTheRuntimeUpLeavesNothingInTheTemporaryOrCacheDirectory) {
    if (ort::runtime_loaded()) {
        GTEST_SKIP() << "the runtime is already up in this process";
    }
    const fs::path temporary = scratch_.path() / "tmp";
    const fs::path cache = scratch_.path() / "cache";
    fs::create_directories(temporary);
    fs::create_directories(cache);
    ::setenv("TMPDIR", temporary.c_str(), 1);
    ::setenv("XDG_CACHE_HOME", cache.c_str(), 1);
    ASSERT_TRUE(create_session(silero_model));
    ::unsetenv("TMPDIR");

    for (const fs::path& dir : {temporary, cache}) {
        for (const auto& entry : fs::recursive_directory_iterator(dir)) {
            ADD_FAILURE() << entry.path();
        }
    }
}

TEST_F(SessionTest, AFailedLoadIsTriedAgainAndALaterPathChangeHasNoEffect) {
    if (ort::runtime_loaded()) {
        GTEST_SKIP() << "the runtime is already up in this process";
    }
    // The library is not there yet (still downloading): creation fails...
    ::setenv("ORT_DYLIB_PATH", (scratch_.path() / "libonnxruntime.so.1").c_str(), 1);
    Result<Session> early = create_session(silero_model);
    ASSERT_FALSE(early);
    EXPECT_NE(early.error().message().find("cannot be opened"), std::string::npos)
        << early.error().message();
    EXPECT_FALSE(ort::runtime_loaded());

    // ...and once it is, the next creation loads it.
    ::setenv("ORT_DYLIB_PATH", runtime_library.c_str(), 1);
    ASSERT_TRUE(create_session(silero_model));

    // From then on the variable no longer matters.
    ::setenv("ORT_DYLIB_PATH", "/nonexistent/libonnxruntime.so.1", 1);
    EXPECT_TRUE(create_session(silero_model));
    ::setenv("ORT_DYLIB_PATH", runtime_library.c_str(), 1);
}

TEST_F(SessionTest, TheLoaderRefusesFilesThatFailTheDigest) {
    // A copy of the real library under another name, pinned to another
    // digest, and a file that is no library at all.
    const fs::path copy = scratch_.path() / "copy-of-runtime.so";
    fs::copy_file(runtime_library, copy);
    const fs::path junk = write_file(scratch_.path(), "junk.so", "not a library");
    const std::string zeros(64, '0');

    Result<ort::Runtime> refused = ort::load_runtime(copy, zeros);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().message().find("has SHA-256 " + std::string(ort::ORT_LIBRARY_SHA256)),
              std::string::npos)
        << refused.error().message();
    EXPECT_FALSE(mapped(copy));

    Result<ort::Runtime> junk_refused = ort::load_runtime(junk, ort::ORT_LIBRARY_SHA256);
    ASSERT_FALSE(junk_refused);
    EXPECT_NE(junk_refused.error().message().find("SHA-256"), std::string::npos);
    EXPECT_FALSE(mapped(junk));

    Result<ort::Runtime> absent =
        ort::load_runtime(scratch_.path() / "none.so", ort::ORT_LIBRARY_SHA256);
    ASSERT_FALSE(absent);
    EXPECT_NE(absent.error().message().find("cannot be opened"), std::string::npos);
}

TEST_F(SessionTest, TheLoaderAcceptsThePinnedLibrary) {
    Result<ort::Runtime> loaded = ort::load_runtime(runtime_library, ort::ORT_LIBRARY_SHA256);
    ASSERT_TRUE(loaded) << loaded.error().message();
    // Only the process-wide runtime lives as long as the process; this one is
    // the test's to give back.
    struct Release {
        const ort::Runtime& runtime;
        ~Release() {
            runtime.api.ReleaseMemoryInfo(runtime.cpu_memory);
            runtime.api.ReleaseEnv(runtime.env);
        }
    } release{*loaded};
    EXPECT_EQ(loaded->version, "1.30.0");
    EXPECT_NE(loaded->env, nullptr);
    EXPECT_NE(loaded->cpu_memory, nullptr);
    EXPECT_NE(loaded->allocator, nullptr);
}

TEST_F(SessionTest, PathsThatAreNoModelFailWithTheRuntimesMessage) {
    const fs::path garbage = write_file(scratch_.path(), "garbage.onnx", "definitely not onnx");
    for (const fs::path& path : {scratch_.path(), garbage}) {
        Result<Session> session = create_session(path);
        ASSERT_FALSE(session) << path;
        const std::string message = session.error().message();
        EXPECT_EQ(message.find("does not exist"), std::string::npos) << message;
        EXPECT_FALSE(message.empty());
        EXPECT_EQ(session.error().chain().size(), 1u);
    }
}

TEST_F(SessionTest, DeclaredInputsAndOutputsOfTheRealGate) {
    Result<Session> session = create_session(silero_model);
    ASSERT_TRUE(session) << session.error().message();
    std::vector<std::string> names;
    for (const InputInfo& input : session->inputs()) {
        names.push_back(input.name);
        ASSERT_TRUE(input.tensor) << input.name;
    }
    EXPECT_EQ(names, (std::vector<std::string>{"input", "sr", "h", "c"}));
    EXPECT_EQ(session->output_names(), (std::vector<std::string>{"output", "hn", "cn"}));

    const InputInfo* h = session->find_input("h");
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->tensor->type, ElementType::Float);
    EXPECT_EQ(h->tensor->dims, (std::vector<std::int64_t>{2, -1, 64}));
    EXPECT_EQ(session->find_input("sr")->tensor->type, ElementType::Int64);
    EXPECT_EQ(session->find_input("H"), nullptr);  // names match exactly
}

TEST_F(SessionTest, RunsWithNamedInputsAndReadsOutputsByNameAndType) {
    Result<Session> session = create_session(silero_model);
    ASSERT_TRUE(session);
    const std::vector<float> frame(480, 0.0f);
    const std::vector<float> state(128, 0.0f);
    const std::array<std::int64_t, 1> rate = {16000};
    const std::array<std::int64_t, 2> frame_shape = {1, 480};
    const std::array<std::int64_t, 3> state_shape = {2, 1, 64};
    const std::array<std::int64_t, 1> one = {1};
    Result<Value> input = Value::borrow<float>(frame, frame_shape);
    Result<Value> sr = Value::borrow<std::int64_t>(rate, one);
    Result<Value> h = Value::borrow<float>(state, state_shape);
    Result<Value> c = Value::borrow<float>(state, state_shape);
    ASSERT_TRUE(input && sr && h && c);
    const NamedInput inputs[] = {{"input", *input}, {"sr", *sr}, {"h", *h}, {"c", *c}};

    Result<Outputs> out = session->run(inputs);
    ASSERT_TRUE(out) << out.error().message();
    ASSERT_EQ(out->size(), 3u);
    Result<NdArray<float>> probability = out->find("output")->read<float>();
    ASSERT_TRUE(probability);
    ASSERT_FALSE(probability->data.empty());
    EXPECT_GE(probability->data[0], 0.0f);
    EXPECT_LE(probability->data[0], 1.0f);
    Result<NdArray<float>> hn = out->find("hn")->read<float>();
    ASSERT_TRUE(hn);
    EXPECT_EQ(hn->shape, (std::vector<std::int64_t>{2, 1, 64}));
    EXPECT_EQ(hn->data.size(), 128u);
    Result<TensorView<float>> hn_in_place = out->find("hn")->view<float>();
    ASSERT_TRUE(hn_in_place);
    EXPECT_EQ(hn_in_place->shape, hn->shape);
    EXPECT_TRUE(std::ranges::equal(hn_in_place->data, hn->data));
    EXPECT_EQ(out->find("missing"), nullptr);

    // The element type is checked, both ways.
    Result<NdArray<std::int64_t>> as_int = out->find("output")->read<std::int64_t>();
    ASSERT_FALSE(as_int);
    EXPECT_EQ(as_int.error().message(), "tensor holds float32, not int64");
    Result<NdArray<std::int32_t>> as_int32 = out->find("cn")->read<std::int32_t>();
    ASSERT_FALSE(as_int32);
    Result<TensorView<std::int64_t>> viewed_as_int = out->find("output")->view<std::int64_t>();
    ASSERT_FALSE(viewed_as_int);
    EXPECT_EQ(viewed_as_int.error().message(), "tensor holds float32, not int64");

    // A missing input or one of the wrong type is the runtime's error.
    const NamedInput partial[] = {{"input", *input}, {"sr", *sr}, {"h", *h}};
    EXPECT_FALSE(session->run(partial));
    const NamedInput wrong_type[] = {{"input", *input}, {"sr", *h}, {"h", *h}, {"c", *c}};
    Result<Outputs> refused = session->run(wrong_type);
    ASSERT_FALSE(refused);
    EXPECT_FALSE(refused.error().message().empty());
}

// The gate model's run on one frame with a session's recurrent state.
struct GateRun {
    const Session& session;
    std::vector<float> h = std::vector<float>(128, 0.0f);
    std::vector<float> c = std::vector<float>(128, 0.0f);

    // The speech probability, or the runtime's refusal.
    Result<float> operator()(std::span<const float> frame) {
        const std::array<std::int64_t, 1> rate = {16000};
        const std::array<std::int64_t, 2> frame_shape = {1, std::int64_t(frame.size())};
        const std::array<std::int64_t, 3> state_shape = {2, 1, 64};
        const std::array<std::int64_t, 1> one = {1};
        Result<Value> input = Value::borrow<float>(frame, frame_shape);
        Result<Value> sr = Value::borrow<std::int64_t>(rate, one);
        Result<Value> h_in = Value::borrow<float>(h, state_shape);
        Result<Value> c_in = Value::borrow<float>(c, state_shape);
        EXPECT_TRUE(input && sr && h_in && c_in);
        const NamedInput inputs[] = {{"input", *input}, {"sr", *sr}, {"h", *h_in}, {"c", *c_in}};
        Result<Outputs> out = session.run(inputs);
        if (!out) {
            return std::unexpected(out.error());
        }
        Result<TensorView<float>> hn = out->find("hn")->view<float>();
        Result<TensorView<float>> cn = out->find("cn")->view<float>();
        Result<TensorView<float>> probability = out->find("output")->view<float>();
        EXPECT_TRUE(hn && cn && probability);
        h.assign(hn->data.begin(), hn->data.end());
        c.assign(cn->data.begin(), cn->data.end());
        return probability->data.front();
    }
};

TEST_F(SessionTest, AFixedDimensionHoldsEveryRunToItAndChangesNoResult) {
    const FixedDimension frame[] = {{"batch", 1}, {"sequence", 480}};
    Result<Session> fixed = create_session(silero_model, ThreadUse::Single, frame);
    Result<Session> open = create_session(silero_model, ThreadUse::Single);
    const FixedDimension unknown[] = {{"no_such_dimension", 7}};
    Result<Session> untouched = create_session(silero_model, ThreadUse::Single, unknown);
    ASSERT_TRUE(fixed && open && untouched);

    // A swelling, gliding tone over quiet noise: the state moves from frame to frame.
    std::vector<float> audio(480 * 200);
    std::uint32_t noise = 1;
    for (std::size_t i = 0; i < audio.size(); ++i) {
        noise = noise * 1664525u + 1013904223u;
        const double t = double(i) / 16000.0;
        const double loud = 0.5 + 0.5 * std::sin(2.0 * M_PI * 0.7 * t);
        audio[i] = float(0.3 * loud * std::sin(2.0 * M_PI * (150.0 + 80.0 * t) * t) +
                         0.003 * (double(noise >> 8) / 16777216.0 - 0.5));
    }
    GateRun with_fixed{*fixed};
    GateRun with_open{*open};
    for (std::size_t at = 0; at < audio.size(); at += 480) {
        const auto frame_samples = std::span<const float>(audio).subspan(at, 480);
        Result<float> a = with_fixed(frame_samples);
        Result<float> b = with_open(frame_samples);
        ASSERT_TRUE(a && b);
        ASSERT_EQ(*a, *b) << "frame " << at / 480;
        ASSERT_EQ(with_fixed.h, with_open.h) << "frame " << at / 480;
        ASSERT_EQ(with_fixed.c, with_open.c) << "frame " << at / 480;
    }

    // Another length no longer fits; a name the model does not use fixes nothing.
    const std::vector<float> longer(512, 0.0f);
    Result<float> refused = GateRun{*fixed}(longer);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().message().find("invalid dimensions"), std::string::npos)
        << refused.error().message();
    EXPECT_TRUE(GateRun{*untouched}(longer));
}

TEST_F(SessionTest, TensorsMustFitTheirShape) {
    const std::vector<float> values(6, 1.0f);
    struct Case {
        std::vector<std::int64_t> shape;
        bool fits;
    };
    const Case cases[] = {
        {{2, 3}, true}, {{6}, true}, {{1, 2, 3}, true}, {{4}, false}, {{2, -3}, false}, {{}, false},
    };
    for (const Case& c : cases) {
        Result<Value> tensor = Value::borrow<float>(values, c.shape);
        EXPECT_EQ(bool(tensor), c.fits) << shape_text(c.shape);
        if (tensor) {
            Result<NdArray<float>> back = tensor->read<float>();
            ASSERT_TRUE(back);
            EXPECT_EQ(back->shape, c.shape);
            EXPECT_EQ(back->data, values);
            // A view reads the tensor where it lies: here, in our own memory.
            Result<TensorView<float>> in_place = tensor->view<float>();
            ASSERT_TRUE(in_place);
            EXPECT_EQ(in_place->shape, c.shape);
            EXPECT_EQ(in_place->data.data(), values.data());
            EXPECT_EQ(in_place->data.size(), values.size());
        }
    }
    // An empty tensor is a real tensor with no values.
    const std::array<std::int64_t, 2> empty_shape = {1, 0};
    Result<Value> empty = Value::borrow<float>(std::span<const float>{}, empty_shape);
    ASSERT_TRUE(empty) << empty.error().message();
    Result<NdArray<float>> back = empty->read<float>();
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->data.empty());
    EXPECT_EQ(back->shape, (std::vector<std::int64_t>{1, 0}));
}

TEST_F(SessionTest, ANonTensorInputHasNoDeclaredShape) {
    Result<Session> session = create_session(fs::path(OLIX_SPEECH_MODELS) / "state2_sequence" /
                                             "decoder_joint-model.int8.onnx");
    ASSERT_TRUE(session) << session.error().message();
    const InputInfo* sequence = session->find_input("input_states_2");
    ASSERT_NE(sequence, nullptr);
    EXPECT_FALSE(sequence->tensor);
    const InputInfo* tensor = session->find_input("input_states_1");
    ASSERT_NE(tensor, nullptr);
    ASSERT_TRUE(tensor->tensor);
    EXPECT_EQ(tensor->tensor->dims, (std::vector<std::int64_t>{2, -1, 8}));
}

TEST_F(SessionTest, EachSessionRunsOneIntraOpThreadPerProcessor) {
    ASSERT_TRUE(create_session(silero_model));  // the runtime's own start-up is done
    const std::size_t before = thread_count();
    Result<Session> session = create_session(silero_model);
    ASSERT_TRUE(session);
    // The calling thread is one of the pool's threads.
    EXPECT_EQ(thread_count() - before,
              static_cast<std::size_t>(intra_op_threads(std::thread::hardware_concurrency())) - 1);
    // A single-thread session starts no thread of its own.
    Result<Session> single = create_session(silero_model, ThreadUse::Single);
    ASSERT_TRUE(single) << single.error().message();
    EXPECT_EQ(thread_count() - before,
              static_cast<std::size_t>(intra_op_threads(std::thread::hardware_concurrency())) - 1);
}

TEST(IntraOpThreads, AllReportedProcessorsOrFour) {
    EXPECT_EQ(intra_op_threads(8), 8);
    EXPECT_EQ(intra_op_threads(1), 1);
    EXPECT_EQ(intra_op_threads(0), 4);
}

}  // namespace
}  // namespace olix::inference
