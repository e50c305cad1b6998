#include "speech/speech_model.hpp"

#include <sys/stat.h>

#include <limits>

#include "common/clock.hpp"
#include "common/file.hpp"
#include "common/log.hpp"
#include "common/text.hpp"
#include "common/try.hpp"

namespace olix::speech {

using inference::create_session;
using inference::model_file_exists;
using inference::Session;

namespace {

// The line without trailing White_Space; leading white space stays.
std::string_view trim_end(std::string_view line) {
    const std::string_view trimmed = trim_white_space(line);
    if (trimmed.empty()) {
        return {};
    }
    return line.substr(0, static_cast<std::size_t>(trimmed.data() + trimmed.size() - line.data()));
}

// Digits 0-9 with at most one leading "+", no overflow of 64 bits.
std::optional<std::uint64_t> parse_id(std::string_view field) {
    if (!field.empty() && field.front() == '+') {
        field.remove_prefix(1);
    }
    if (field.empty()) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (char c : field) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        const auto digit = static_cast<std::uint64_t>(c - '0');
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
            return std::nullopt;
        }
        value = value * 10 + digit;
    }
    return value;
}

std::string word_marks_to_blanks(std::string_view piece) {
    static constexpr std::string_view mark = "\u2581";
    std::string text;
    text.reserve(piece.size());
    for (std::size_t i = 0; i < piece.size();) {
        if (piece.substr(i, mark.size()) == mark) {
            text.push_back(' ');
            i += mark.size();
        } else {
            text.push_back(piece[i]);
            ++i;
        }
    }
    return text;
}

// Builds one session of the model, timed under the application's target.
Result<Session> timed_session(const std::filesystem::path& dir, std::string_view label,
                              std::string_view context, std::string_view stem, bool quantised) {
    const Stopwatch clock;
    const std::filesystem::path file =
        quantised ? model_file_path(dir, stem) : dir / std::string(stem);
    // Tested first, so that a profile without the speech model never loads
    // the runtime: its library alone is some 20 MB of a process's memory.
    Result<> there = model_file_exists(file);
    Result<Session> session =
        there ? create_session(file) : Result<Session>(std::unexpected(std::move(there.error())));
    // A step that failed is told once, by whoever reports the load.
    if (session) {
        log::info(log::target_app,
                  std::string(label) + " (" + std::to_string(clock.elapsed_ms()) + "ms)");
    }
    return with_context(std::move(session), std::string(context));
}

}  // namespace

Result<Vocab> parse_vocab(std::string_view text) {
    std::vector<std::pair<std::string_view, std::uint64_t>> pairs;
    std::optional<std::uint64_t> blank;
    std::uint64_t largest = 0;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        line = trim_end(line);
        const std::size_t first_blank = line.find(' ');
        if (first_blank == std::string_view::npos) {
            continue;
        }
        const std::string_view piece = line.substr(0, first_blank);
        const std::string_view rest = line.substr(first_blank + 1);
        const std::optional<std::uint64_t> id = parse_id(rest.substr(0, rest.find(' ')));
        if (!id) {
            continue;
        }
        if (*id > MAX_TOKEN_ID) {
            return std::unexpected(
                Error("token id " + std::to_string(*id) + " is too large").context("vocab"));
        }
        if (piece == "<blk>") {
            blank = *id;
        }
        pairs.emplace_back(piece, *id);
        largest = std::max(largest, *id);
    }
    if (!blank) {
        return fail("Missing <blk> in vocab");
    }
    Vocab vocab;
    vocab.pieces.resize(static_cast<std::size_t>(largest) + 1);
    for (const auto& [piece, id] : pairs) {
        vocab.pieces[static_cast<std::size_t>(id)] = word_marks_to_blanks(piece);
    }
    vocab.blank_id = static_cast<std::uint32_t>(*blank);
    return vocab;
}

constexpr std::size_t vocab_file_bytes = std::size_t{16} << 20;

Result<Vocab> read_vocab(const std::filesystem::path& file) {
    OLIX_TRY_AS(const std::string text, read_utf8_file(file, vocab_file_bytes), "vocab");
    return parse_vocab(text);
}

std::filesystem::path model_file_path(const std::filesystem::path& dir, std::string_view stem) {
    std::filesystem::path quantised = dir / (std::string(stem) + ".int8.onnx");
    struct stat attributes {};
    if (::stat(quantised.c_str(), &attributes) == 0) {
        return quantised;
    }
    return dir / (std::string(stem) + ".onnx");
}

namespace {

constexpr std::string_view encoder_stem = "encoder-model";
constexpr std::string_view decoder_stem = "decoder_joint-model";
constexpr std::string_view preprocessor_file = "nemo128.onnx";
constexpr std::string_view vocab_file = "vocab.txt";

}  // namespace

Result<Parakeet> load_parakeet(const std::filesystem::path& dir) {
    OLIX_TRY_AS(Session encoder,
                timed_session(dir, "Loaded encoder", "encoder", encoder_stem, true));
    OLIX_TRY_AS(Session decoder,
                timed_session(dir, "Loaded decoder", "decoder", decoder_stem, true));
    OLIX_TRY_AS(Session preprocessor, timed_session(dir, "Loaded preprocessor", "preprocessor",
                                                    preprocessor_file, false));
    OLIX_TRY_AS(Vocab vocab, read_vocab(dir / std::string(vocab_file)));
    return Parakeet{std::move(encoder), std::move(decoder), std::move(preprocessor),
                    std::move(vocab.pieces), vocab.blank_id};
}

bool parakeet_files_present(const std::filesystem::path& dir) {
    for (const std::filesystem::path& file :
         {model_file_path(dir, encoder_stem), model_file_path(dir, decoder_stem),
          dir / std::string(preprocessor_file), dir / std::string(vocab_file)}) {
        if (!model_file_exists(file)) {
            return false;
        }
    }
    return true;
}

bool store_parakeet(Parakeet model) {
    return PARAKEET.set(std::make_unique<ModelLock>(std::move(model)));
}

}  // namespace olix::speech
