// Loading the speech model: the vocabulary format, the choice of model files,
// the failures of each step, and the helpers around the model cell.

#include <gtest/gtest.h>

#include <fstream>

#include "common/log.hpp"
#include "inference_support.hpp"
#include "log_capture.hpp"
#include "speech/speech_model.hpp"
#include "speech/speech_model_access.hpp"

namespace olix::speech {
namespace {

namespace fs = std::filesystem;
using inference::ElementType;
using inference::InputInfo;
using inference::TensorDecl;
using testing_support::TempHome;

const fs::path generated = fs::path(OLIX_SPEECH_MODELS) / "good";

std::vector<std::string> pieces_of(std::string_view text) {
    Result<Vocab> vocab = parse_vocab(text);
    EXPECT_TRUE(vocab) << vocab.error().message();
    return vocab ? vocab->pieces : std::vector<std::string>{};
}

TEST(SpeechVocab, LinesThatDoNotFitAreSkipped) {
    struct Case {
        const char* line;
        std::vector<std::string> pieces;  // after "<blk> 0\n"
    };
    const Case cases[] = {
        {"a\t1", {"<blk>"}},                    // a tab instead of the blank
        {"a  1", {"<blk>"}},                    // two blanks: the id field is empty
        {"single", {"<blk>"}},                  // one field
        {"a -1", {"<blk>"}},                    // sign
        {"a 1.0", {"<blk>"}},                   // decimal point
        {"a 1x", {"<blk>"}},                    // trailing letters
        {"a 18446744073709551616", {"<blk>"}},  // above 64 bits
        {"a ++1", {"<blk>"}},                   // two plus signs
        {"a +", {"<blk>"}},                     // no digit
        {"a +1", {"<blk>", "a"}},               // one leading plus is fine
        {"a 1 extra fields", {"<blk>", "a"}},   // later fields are ignored
        {"a 1 \t ", {"<blk>", "a"}},            // trailing white space
        {"a 1\r", {"<blk>", "a"}},              // CR LF line ends
        {" 1", {"<blk>", ""}},                  // empty piece
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pieces_of(std::string("<blk> 0\n") + c.line), c.pieces) << c.line;
    }
}

TEST(SpeechVocab, TableFollowsTheLargestIdAndLaterLinesWin) {
    Result<Vocab> vocab = parse_vocab(
        "\xE2\x96\x81the 0\n<blk> 1\nx 5\nold 3\nnew 3\n\xE2\x96\x81\xE2\x96\x81 4\n"
        "a\xE2\x96\x81"
        "b 2\n");
    ASSERT_TRUE(vocab);
    EXPECT_EQ(vocab->pieces, (std::vector<std::string>{" the", "<blk>", "a b", "new", "  ", "x"}));
    EXPECT_EQ(vocab->blank_id, 1u);

    Result<Vocab> gaps = parse_vocab("a 0\n<blk> 1\nb 5");  // no final line feed
    ASSERT_TRUE(gaps);
    EXPECT_EQ(gaps->pieces, (std::vector<std::string>{"a", "<blk>", "", "", "", "b"}));

    Result<Vocab> two_blanks = parse_vocab("<blk> 1\n<blk> 7\n<blk> x\n");
    ASSERT_TRUE(two_blanks);
    EXPECT_EQ(two_blanks->blank_id, 7u);

    EXPECT_EQ(pieces_of("<blk> 0\r\nb 1\r\n"), pieces_of("<blk> 0\nb 1\n"));
}

TEST(SpeechVocab, WithoutABlankLineTheLoadFails) {
    for (const char* text : {"", "a 0\nb 1\n", "<blk> x\n", "<blk>\t0\n"}) {
        Result<Vocab> vocab = parse_vocab(text);
        ASSERT_FALSE(vocab) << text;
        EXPECT_EQ(vocab.error().chain(), std::vector<std::string>{"Missing <blk> in vocab"});
    }
}

TEST(SpeechVocab, AnIdTooLargeForATableFailsTheLoad) {
    Result<Vocab> vocab = parse_vocab("<blk> 0\na 4294967296\n");
    ASSERT_FALSE(vocab);
    EXPECT_EQ(vocab.error().chain().front(), "vocab");
}

TEST(SpeechVocab, FileThatCannotBeReadOrIsNotUtf8) {
    TempHome home;
    Result<Vocab> missing = read_vocab(home.path() / "vocab.txt");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().chain().front(), "vocab");

    std::ofstream(home.path() / "bad.txt", std::ios::binary) << "<blk> 0\n\xFF\xFE 1\n";
    Result<Vocab> bad = read_vocab(home.path() / "bad.txt");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().chain().front(), "vocab");
}

TEST(SpeechModelFilePath, PrefersTheQuantisedFile) {
    TempHome home;
    const fs::path dir = home.path();
    EXPECT_EQ(model_file_path(dir, "encoder-model"), dir / "encoder-model.onnx");
    std::ofstream(dir / "encoder-model.onnx") << "x";
    EXPECT_EQ(model_file_path(dir, "encoder-model"), dir / "encoder-model.onnx");
    std::ofstream(dir / "encoder-model.int8.onnx") << "x";
    EXPECT_EQ(model_file_path(dir, "encoder-model"), dir / "encoder-model.int8.onnx");
}

class LoadParakeet : public ::testing::Test {
protected:
    void SetUp() override {
        testing_support::use_real_runtime();
        testing_support::LogCapture::installed().clear();
        fs::copy(generated, dir_.path() / "models");
    }
    std::vector<std::string> timing_labels() {
        std::vector<std::string> labels;
        for (const std::string& line : testing_support::LogCapture::installed().lines()) {
            if (line.find("[olix_lib][INFO] Loaded ") != std::string::npos &&
                line.ends_with("ms)")) {
                const std::size_t start = line.find("Loaded ");
                labels.push_back(line.substr(start, line.find(" (", start) - start));
            }
        }
        return labels;
    }
    fs::path models() const { return dir_.path() / "models"; }

    TempHome dir_;
};

TEST_F(LoadParakeet, LoadsTheWholeModel) {
    Result<Parakeet> model = load_parakeet(models());
    ASSERT_TRUE(model) << model.error().message();
    EXPECT_EQ(model->vocab, (std::vector<std::string>{" hello", " wor", "ld", " a", "<blk>"}));
    EXPECT_EQ(model->blank_id, 4u);
    EXPECT_NE(model->decoder_joint.find_input("input_states_1"), nullptr);
    EXPECT_NE(model->preprocessor.find_input("waveforms"), nullptr);
    EXPECT_NE(model->encoder.find_input("audio_signal"), nullptr);
    EXPECT_EQ(timing_labels(), (std::vector<std::string>{"Loaded encoder", "Loaded decoder",
                                                         "Loaded preprocessor"}));
}

TEST_F(LoadParakeet, EachFailingStepNamesItself) {
    struct Case {
        const char* remove;
        const char* rename_to;  // the plain name, or nothing
        std::string context;
        std::size_t timed_steps;  // "Loaded" only for the steps that did
    };
    const Case cases[] = {
        {"encoder-model.int8.onnx", nullptr, "encoder", 0},
        {"decoder_joint-model.int8.onnx", nullptr, "decoder", 1},
        {"nemo128.onnx", "nemo128.int8.onnx", "preprocessor", 2},
        {"vocab.txt", nullptr, "vocab", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.remove);
        fs::remove_all(models());
        fs::copy(generated, models());
        if (c.rename_to != nullptr) {
            fs::rename(models() / c.remove, models() / c.rename_to);
        } else {
            fs::remove(models() / c.remove);
        }
        testing_support::LogCapture::installed().clear();
        Result<Parakeet> model = load_parakeet(models());
        ASSERT_FALSE(model);
        EXPECT_EQ(model.error().chain().front(), c.context);
        EXPECT_EQ(timing_labels().size(), c.timed_steps);
    }
}

TEST_F(LoadParakeet, MissingEncoderNamesThePlainFile) {
    fs::remove(models() / "encoder-model.int8.onnx");
    Result<Parakeet> model = load_parakeet(models());
    ASSERT_FALSE(model);
    EXPECT_EQ(
        model.error().message(),
        "encoder: File at `" + (models() / "encoder-model.onnx").string() + "` does not exist");
}

TEST_F(LoadParakeet, PlainModelFilesServeWhenNoQuantisedOnesExist) {
    fs::rename(models() / "encoder-model.int8.onnx", models() / "encoder-model.onnx");
    fs::rename(models() / "decoder_joint-model.int8.onnx", models() / "decoder_joint-model.onnx");
    EXPECT_TRUE(load_parakeet(models()));
}

TEST_F(LoadParakeet, AVocabularyWithoutBlankFailsAfterTheSessions) {
    std::ofstream(models() / "vocab.txt", std::ios::trunc) << "a 0\n";
    Result<Parakeet> model = load_parakeet(models());
    ASSERT_FALSE(model);
    EXPECT_EQ(model.error().message(), "Missing <blk> in vocab");
    EXPECT_EQ(timing_labels().size(), 3u);
}

TEST(JoinVocabPieces, ConcatenatesTheValidIdsOnly) {
    const std::vector<std::string> vocab = {" he", "llo", "", " world", "<blk>"};
    struct Case {
        std::vector<std::int32_t> ids;
        std::string text;
    };
    const Case cases[] = {
        {{}, ""},
        {{0, 1, 3}, " hello world"},
        {{-1, 0, 5, 1, 2, 99, 3, -2147483647 - 1}, " hello world"},
        {{2, 2}, ""},
        {{0, 0}, " he he"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(join_vocab_pieces(c.ids, vocab), c.text);
    }
    EXPECT_EQ(join_vocab_pieces(std::vector<std::int32_t>{0, 1}, {}), "");
}

TEST(StateInputChecks, AnswerThePresentValueOrNameTheMissingOne) {
    const InputInfo input{"input_states_1", TensorDecl{ElementType::Float, {2, -1, 8}}};
    Result<const InputInfo*> found = missing_input_error(&input, "input_states_1");
    ASSERT_TRUE(found);
    EXPECT_EQ(*found, &input);
    Result<const InputInfo*> absent = missing_input_error(nullptr, "input_states_1");
    ASSERT_FALSE(absent);
    EXPECT_EQ(absent.error().chain(), std::vector<std::string>{"missing input_states_1"});

    Result<const TensorDecl*> shape = missing_shape_error(&*input.tensor, "input_states_1");
    ASSERT_TRUE(shape);
    EXPECT_EQ(*shape, &*input.tensor);
    Result<const TensorDecl*> shapeless = missing_shape_error(nullptr, "input_states_2");
    ASSERT_FALSE(shapeless);
    EXPECT_EQ(shapeless.error().chain(), std::vector<std::string>{"no shape: input_states_2"});
}

}  // namespace
}  // namespace olix::speech
