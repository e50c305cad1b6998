#pragma once
// One model file put in place: fetched over HTTPS, or copied from the files
// that come with the program. Either way it is written under a temporary name
// and renamed to its own only when it is complete and has the digest it must.

#include <filesystem>
#include <optional>
#include <string>

#include "common/error.hpp"
#include "common/https.hpp"

namespace olix::inference {

// "vocab.txt" -> "vocab.tmp", "decoder_joint-model.int8.onnx" ->
// "decoder_joint-model.int8.tmp", "name" -> "name.tmp".
std::filesystem::path temporary_path(const std::filesystem::path& target);

// Fetches `url` into `target`. A body whose digest is not `sha256` (lower-case
// hex) when that is given, or not the one the server states for it (see
// stated_digest.hpp), is refused and the target left as it was. A failed
// transfer leaves no temporary file.
Result<> download_file(const std::string& url, const std::filesystem::path& target,
                       const https::TransferOptions& options,
                       const std::optional<std::string>& sha256 = std::nullopt);

// Copies the file `from` into `target` in the same way, refused unless its
// digest is `sha256` when that is given.
Result<> copy_file(const std::filesystem::path& from, const std::filesystem::path& target,
                   const std::optional<std::string>& sha256);

}  // namespace olix::inference
