#pragma once
// The page's files compiled into the program, each stored as one brotli
// stream and decompressed again for every request.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/assets.hpp"

namespace olix::shell {

// One file: its request path ("/index.html") and its compressed bytes.
struct AssetEntry {
    std::string_view key;
    const unsigned char* data;
    std::size_t size;
};

// A Content-Security-Policy script source that only one document needs.
struct DocumentHash {
    std::string_view document;
    std::string_view hash;
};

struct AssetTable {
    std::span<const AssetEntry> entries;
    // Script sources every document allows: "'sha256-<base64>'".
    std::span<const std::string_view> script_hashes;
    std::span<const DocumentHash> document_hashes;
};

// Read-only after construction, so it is shared between threads without locks.
// The table's storage must outlive the store.
class EmbeddedAssets final : public AssetSource {
public:
    explicit EmbeddedAssets(AssetTable table) : table_(table) {}

    // The decompressed file; a key that is not stored exactly, or a stream
    // that does not decompress completely, is answered as missing.
    std::optional<std::string> get(std::string_view path) const override;

    // Every stored file with its compressed bytes, in table order.
    void for_each(const std::function<void(std::string_view key,
                                           std::span<const unsigned char> stored)>& fn) const;

    // The global script hashes followed by those of this document.
    std::vector<std::string_view> script_hashes(std::string_view document_path) const;

private:
    AssetTable table_;
};

// The page built into this program (defined by the generated asset table).
std::shared_ptr<const EmbeddedAssets> page_assets();

}  // namespace olix::shell
