#pragma once
// The transducer speech model: preprocessor, encoder and decoder-joint
// sessions with the vocabulary of text pieces and the blank id, loaded whole
// from the models directory, and the one copy the process keeps.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.hpp"
#include "common/once_cell.hpp"
#include "common/poison_mutex.hpp"
#include "inference/session.hpp"

namespace olix::speech {

// The text piece of every token id (U+2581 already turned into a blank) and
// the id of "<blk>".
struct Vocab {
    std::vector<std::string> pieces;
    std::uint32_t blank_id = 0;
};

// The largest token id accepted; a larger one fails the load rather than
// asking for a table of billions of texts.
inline constexpr std::uint64_t MAX_TOKEN_ID = (1u << 20) - 1;

// Parses the text of "vocab.txt": "piece id" a line, lines that do not fit
// skipped. Fails with "Missing <blk> in vocab" when no line names the blank.
Result<Vocab> parse_vocab(std::string_view text);

// Reads and parses the file; read failures carry the context "vocab".
Result<Vocab> read_vocab(const std::filesystem::path& file);

struct Parakeet {
    inference::Session encoder;
    inference::Session decoder_joint;
    inference::Session preprocessor;
    std::vector<std::string> vocab;
    std::uint32_t blank_id = 0;

    // Greedy transducer decoding of 16 kHz mono samples; the caller holds the
    // model's lock. The transcript has no white space at either end.
    Result<std::string> transcribe(std::span<const float> samples) const;
};

// The model file for a stem: "<stem>.int8.onnx" when it exists, else
// "<stem>.onnx" (not tested; a missing file shows up as the session error).
std::filesystem::path model_file_path(const std::filesystem::path& dir, std::string_view stem);

// Loads the three sessions and the vocabulary from the models directory.
Result<Parakeet> load_parakeet(const std::filesystem::path& dir);

// Whether the models directory holds every file that load_parakeet reads
// (not whether they load).
bool parakeet_files_present(const std::filesystem::path& dir);

// The speech model behind its lock, whose poisoned mark is set when a holder
// failed inside.
using ModelLock = PoisonMutex<Parakeet>;

// The process-wide speech model, filled once and never replaced.
inline OnceCell<std::unique_ptr<ModelLock>> PARAKEET;

// Stores a loaded model in PARAKEET inside a fresh lock; a cell that already
// holds one keeps it and the new model is dropped (answers false).
bool store_parakeet(Parakeet model);

}  // namespace olix::speech
