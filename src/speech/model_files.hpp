#pragma once
// Putting what the speech side needs into the models directory: every model
// file and the runtime library that is not there yet, one after another,
// copied from the program's own files where it has them, else downloaded.

#include <array>
#include <filesystem>
#include <string_view>

#include "inference/model_source.hpp"
#include "speech/bundled_files.hpp"

namespace olix::speech {

// The speech model files, in the order they are fetched.
inline constexpr std::array<std::string_view, 5> MODEL_FILES = {
    "decoder_joint-model.int8.onnx", "encoder-model.int8.onnx", "nemo128.onnx",
    "silero_vad_v4.onnx", "vocab.txt"};

// Puts each of MODEL_FILES, then the runtime library, that `dir` does not
// hold in place; a file that is there is not looked at. A file in `bundled`
// is copied, checked against its pin; when that fails it is downloaded like
// the others. A failure is logged, the first one kept for init_status, and
// the next file follows. Then points ORT_DYLIB_PATH at the library in `dir`,
// whether it arrived or not.
void fetch_missing_files(const std::filesystem::path& dir, const inference::ModelSource& source,
                         const BundledFiles& bundled = {});

}  // namespace olix::speech
