#pragma once
// The loaded translation model: its encoder and decoder sessions, its token
// tables and the id that starts and ends every decoder input. Built whole by
// load_translator and never changed afterwards.

#include <cstdint>
#include <filesystem>

#include "common/error.hpp"
#include "inference/session.hpp"
#include "translate/token_tables.hpp"
#include "translate/translator_files.hpp"

namespace olix::translate {

struct Translator {
    inference::Session encoder_session;
    inference::Session decoder_session;
    TokenTables tokens;
    std::int64_t decoder_start_id = default_decoder_start_id;
};

// Fetches what is missing into the models directory's "m2m100" folder, reads
// the configuration and the tokenizer, and opens the encoder, then the
// decoder. Takes no lock and keeps nothing between calls.
Result<Translator> load_translator(const std::filesystem::path& models_dir,
                                   const TranslatorSource& source);

}  // namespace olix::translate
