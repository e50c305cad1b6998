// Build step: turns the built page directory into a C++ source holding every
// file as one brotli stream, plus the CSP hash of the page's script bundle.
//
//   embed_assets <dist-dir> <output.cpp>

#include <brotli/encode.h>
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "common/error.hpp"

namespace fs = std::filesystem;

namespace {

using olix::fail;
using olix::Result;

constexpr int brotli_quality = 11;
constexpr int brotli_window = 22;

struct PageFile {
    std::string key;  // "/assets/index-AbC123.js"
    fs::path path;
    std::string bytes;
    std::string stored;  // brotli stream
};

Result<std::string> read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return fail("cannot read " + path.string() + ": " + std::strerror(errno));
    }
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        return fail("cannot read " + path.string());
    }
    return bytes;
}

Result<std::string> compress(const std::string& bytes) {
    std::size_t size = BrotliEncoderMaxCompressedSize(bytes.size());
    if (size == 0) {
        return fail("too large to compress");
    }
    std::string out(size, '\0');
    if (!BrotliEncoderCompress(brotli_quality, brotli_window, BROTLI_MODE_GENERIC, bytes.size(),
                               reinterpret_cast<const std::uint8_t*>(bytes.data()), &size,
                               reinterpret_cast<std::uint8_t*>(out.data()))) {
        return fail("brotli compression failed");
    }
    out.resize(size);
    return out;
}

// Every regular file under the directory, sorted by key so the output only
// changes when the page does.
Result<std::vector<PageFile>> collect(const fs::path& dir) {
    std::error_code error;
    if (!fs::is_directory(dir, error)) {
        return fail(dir.string() + " is not a directory (was the page built?)");
    }
    std::vector<PageFile> files;
    fs::recursive_directory_iterator it(dir, error);
    for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (!it->is_regular_file(error)) {
            continue;
        }
        const fs::path relative = it->path().lexically_relative(dir);
        files.push_back({"/" + relative.generic_string(), it->path(), {}, {}});
    }
    if (error) {
        return fail("cannot list " + dir.string() + ": " + error.message());
    }
    std::sort(files.begin(), files.end(),
              [](const PageFile& a, const PageFile& b) { return a.key < b.key; });
    for (PageFile& file : files) {
        auto bytes = read_bytes(file.path);
        if (!bytes) {
            return std::unexpected(std::move(bytes.error()));
        }
        file.bytes = std::move(*bytes);
        auto stored = compress(file.bytes);
        if (!stored) {
            return std::unexpected(std::move(stored.error()).context(file.path.string()));
        }
        file.stored = std::move(*stored);
    }
    return files;
}

// The script-src expression of the one bundle under assets/.
Result<std::string> bundle_hash(const std::vector<PageFile>& files, const fs::path& dir) {
    const PageFile* bundle = nullptr;
    std::size_t count = 0;
    for (const PageFile& file : files) {
        if (file.key.starts_with("/assets/") && file.key.ends_with(".js")) {
            bundle = &file;
            ++count;
        }
    }
    if (count != 1) {
        return fail("expected exactly one script bundle (assets/*.js) in " + dir.string() +
                    ", found " + std::to_string(count));
    }
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int digest_size = 0;
    if (!EVP_Digest(bundle->bytes.data(), bundle->bytes.size(), digest.data(), &digest_size,
                    EVP_sha256(), nullptr)) {
        return fail("SHA-256 of " + bundle->path.string() + " failed");
    }
    std::array<unsigned char, 4 * ((EVP_MAX_MD_SIZE + 2) / 3) + 1> base64{};
    const int length = EVP_EncodeBlock(base64.data(), digest.data(), static_cast<int>(digest_size));
    return "'sha256-" +
           std::string(reinterpret_cast<const char*>(base64.data()),
                       static_cast<std::size_t>(length)) +
           "'";
}

// A C++ string literal; octal escapes never run into the next character.
std::string literal(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7f && c != '"' && c != '\\' && c != '?') {
            out += c;
        } else {
            char escape[5];
            std::snprintf(escape, sizeof escape, "\\%03o", byte);
            out += escape;
        }
    }
    return out + "\"";
}

std::string generate(const std::vector<PageFile>& files, const std::string& hash) {
    std::ostringstream out;
    out << "// Generated by embed_assets from the built page. Do not edit.\n\n"
           "#include <array>\n#include <memory>\n\n#include \"shell/embedded_assets.hpp\"\n\n"
           "namespace olix::shell {\n\nnamespace {\n\n";
    for (std::size_t i = 0; i < files.size(); ++i) {
        out << "// " << files[i].key << ": " << files[i].bytes.size() << " bytes\n";
        out << "constexpr unsigned char entry_" << i << "[] = {";
        const std::string& stored = files[i].stored;
        for (std::size_t b = 0; b < stored.size(); ++b) {
            out << (b % 20 == 0 ? "\n    " : " ")
                << static_cast<unsigned>(static_cast<unsigned char>(stored[b])) << ',';
        }
        out << "\n};\n\n";
    }
    out << "constexpr std::array<AssetEntry, " << files.size() << "> entries{{\n";
    for (std::size_t i = 0; i < files.size(); ++i) {
        out << "    {" << literal(files[i].key) << ", entry_" << i << ", sizeof entry_" << i
            << "},\n";
    }
    out << "}};\n\n"
        << "constexpr std::array<std::string_view, 1> script_hashes{{" << literal(hash)
        << "}};\n\n}  // namespace\n\n"
        << "std::shared_ptr<const EmbeddedAssets> page_assets() {\n"
           "    static const auto assets = std::make_shared<const EmbeddedAssets>(\n"
           "        AssetTable{entries, script_hashes, {}});\n"
           "    return assets;\n}\n\n}  // namespace olix::shell\n";
    return out.str();
}

// Written beside the target and renamed, so a failed run never leaves a
// half-written source that looks up to date.
Result<> write_file(const fs::path& path, const std::string& text) {
    std::error_code error;
    if (path.has_parent_path()) {
        fs::create_directories(path.parent_path(), error);
        if (error) {
            return fail("cannot create " + path.parent_path().string() + ": " + error.message());
        }
    }
    const fs::path partial = path.string() + ".partial";
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out << text;
        out.close();
        if (!out) {
            return fail("cannot write " + partial.string());
        }
    }
    fs::rename(partial, path, error);
    if (error) {
        return fail("cannot replace " + path.string() + ": " + error.message());
    }
    return {};
}

Result<> run(const fs::path& dir, const fs::path& output) {
    auto files = collect(dir);
    if (!files) {
        return std::unexpected(std::move(files.error()));
    }
    auto hash = bundle_hash(*files, dir);
    if (!hash) {
        return std::unexpected(std::move(hash.error()));
    }
    return write_file(output, generate(*files, *hash));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: embed_assets <dist-dir> <output.cpp>\n");
        return 2;
    }
    if (auto done = run(argv[1], argv[2]); !done) {
        std::fprintf(stderr, "embed_assets: %s\n", done.error().message().c_str());
        return 1;
    }
    return 0;
}
