#include "shell/embedded_assets.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <cstdint>

namespace olix::shell {

namespace {

constexpr std::size_t chunk_bytes = 4096;

struct DecoderDeleter {
    void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};

// The whole stream or nothing: a failure or a missing end drops what was written so far.
std::optional<std::string> decompress(std::span<const unsigned char> stored) {
    std::unique_ptr<BrotliDecoderState, DecoderDeleter> decoder(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
    if (!decoder) {
        return std::nullopt;
    }
    std::string out;
    out.reserve(stored.size());
    std::array<std::uint8_t, chunk_bytes> buffer{};

    std::size_t offset = 0;
    std::size_t available_in = 0;
    const std::uint8_t* next_in = nullptr;
    for (;;) {
        if (available_in == 0 && offset < stored.size()) {
            next_in = stored.data() + offset;
            available_in = std::min(chunk_bytes, stored.size() - offset);
            offset += available_in;
        }
        std::size_t available_out = buffer.size();
        std::uint8_t* next_out = buffer.data();
        const BrotliDecoderResult result = BrotliDecoderDecompressStream(
            decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
        out.append(reinterpret_cast<const char*>(buffer.data()), buffer.size() - available_out);
        switch (result) {
            case BROTLI_DECODER_RESULT_SUCCESS:
                // Bytes after the end of the stream mean the entry is not what was stored.
                if (available_in != 0 || offset != stored.size()) {
                    return std::nullopt;
                }
                return out;
            case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
                if (offset == stored.size()) {
                    return std::nullopt;  // truncated
                }
                break;
            case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
                break;
            case BROTLI_DECODER_RESULT_ERROR:
                return std::nullopt;
        }
    }
}

}  // namespace

std::optional<std::string> EmbeddedAssets::get(std::string_view path) const {
    for (const AssetEntry& entry : table_.entries) {
        if (entry.key == path) {
            return decompress({entry.data, entry.size});
        }
    }
    return std::nullopt;
}

void EmbeddedAssets::for_each(
    const std::function<void(std::string_view key, std::span<const unsigned char> stored)>& fn)
    const {
    for (const AssetEntry& entry : table_.entries) {
        fn(entry.key, {entry.data, entry.size});
    }
}

std::vector<std::string_view> EmbeddedAssets::script_hashes(std::string_view document_path) const {
    std::vector<std::string_view> hashes(table_.script_hashes.begin(), table_.script_hashes.end());
    for (const DocumentHash& entry : table_.document_hashes) {
        if (entry.document == document_path) {
            hashes.push_back(entry.hash);
        }
    }
    return hashes;
}

}  // namespace olix::shell
