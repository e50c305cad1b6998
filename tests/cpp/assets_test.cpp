#include <gtest/gtest.h>

#include <brotli/encode.h>
#include <openssl/evp.h>

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "shell/assets.hpp"
#include "shell/embedded_assets.hpp"
#include "test_support.hpp"

namespace olix {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Every file of the directory, keyed as the page requests it.
std::map<std::string, fs::path> page_files(const fs::path& dir) {
    std::map<std::string, fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        if (entry.is_regular_file()) {
            files.emplace("/" + entry.path().lexically_relative(dir).generic_string(),
                          entry.path());
        }
    }
    return files;
}

std::vector<unsigned char> compress(const std::string& bytes) {
    std::size_t size = BrotliEncoderMaxCompressedSize(bytes.size());
    std::vector<unsigned char> out(size);
    EXPECT_TRUE(BrotliEncoderCompress(
        BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
        reinterpret_cast<const std::uint8_t*>(bytes.data()), &size, out.data()));
    out.resize(size);
    return out;
}

// Written here rather than taken from OpenSSL, so the tool's encoding is checked
// against a second implementation.
std::string base64(const unsigned char* data, std::size_t size) {
    static constexpr char alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < size; i += 3) {
        const std::size_t n = std::min<std::size_t>(3, size - i);
        std::uint32_t block = 0;
        for (std::size_t k = 0; k < 3; ++k) {
            block = block << 8 | (k < n ? data[i + k] : 0u);
        }
        for (std::size_t k = 0; k < 4; ++k) {
            out += k <= n ? alphabet[(block >> (18 - 6 * k)) & 63] : '=';
        }
    }
    return out;
}

TEST(PageAssets, EveryBuiltFileIsServedExactlyWithItsType) {
    const std::map<std::string_view, std::string_view> types{
        {".html", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".ico", "image/x-icon"},
        {".mp3", "audio/mpeg"},
        {".wav", "audio/wav"},
        {".woff2", "font/woff2"},
        {".json", "application/json"},
        {".txt", "text/plain; charset=utf-8"},
        {".wasm", "application/wasm"},
    };
    const auto store = shell::page_assets();
    const auto files = page_files(OLIX_PAGE_DIST);
    ASSERT_TRUE(files.contains("/index.html"));

    for (const auto& [key, path] : files) {
        SCOPED_TRACE(key);
        const auto served = store->get(key);
        ASSERT_TRUE(served.has_value());
        EXPECT_TRUE(*served == read_file(path));
        const auto type = types.find(fs::path(key).extension().string());
        ASSERT_NE(type, types.end()) << "a page file of a type the test does not know";
        EXPECT_EQ(shell::mime_type(key), type->second);
    }

    std::vector<std::string> stored;
    store->for_each([&](std::string_view key, std::span<const unsigned char> bytes) {
        stored.emplace_back(key);
        EXPECT_FALSE(bytes.empty()) << key;
    });
    std::vector<std::string> expected;
    for (const auto& [key, path] : files) {
        expected.push_back(key);
    }
    EXPECT_EQ(stored, expected) << "the table holds exactly the built files, sorted";
}

TEST(PageAssets, OnlyTheExactKeyIsFound) {
    const auto store = shell::page_assets();
    ASSERT_TRUE(store->get("/index.html"));
    for (const char* key :
         {"/INDEX.html", "/Index.html", "/index.HTML", "index.html", "/index.html/", "//index.html",
          "/./index.html", "/index.htm", "/", ""}) {
        EXPECT_FALSE(store->get(key).has_value()) << key;
    }
}

TEST(PageAssets, TheScriptHashIsThatOfTheBundle) {
    std::vector<fs::path> bundles;
    for (const auto& entry : fs::directory_iterator(fs::path(OLIX_PAGE_DIST) / "assets")) {
        if (entry.path().extension() == ".js") {
            bundles.push_back(entry.path());
        }
    }
    ASSERT_EQ(bundles.size(), 1u);
    const std::string bundle = read_file(bundles[0]);
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int size = 0;
    ASSERT_TRUE(
        EVP_Digest(bundle.data(), bundle.size(), digest.data(), &size, EVP_sha256(), nullptr));
    const std::string expected = "'sha256-" + base64(digest.data(), size) + "'";

    const auto hashes = shell::page_assets()->script_hashes("/index.html");
    ASSERT_EQ(hashes.size(), 1u);
    EXPECT_EQ(hashes[0], expected);
    EXPECT_EQ(hashes[0].size(), 53u);
}

// A store over entries made here: sizes around the 4096-byte buffers, and
// streams that stop early or are not brotli at all.
TEST(EmbeddedAssets, ServesWholeStreamsAndDropsBrokenOnes) {
    std::string noise;
    std::uint32_t state = 12345;
    for (int i = 0; i < 200000; ++i) {
        state = state * 1103515245u + 12345u;
        noise += static_cast<char>(state >> 24);
    }
    struct Case {
        std::string key;
        std::string content;
    };
    const std::vector<Case> whole{
        {"/empty", ""},
        {"/one", "x"},
        {"/text-4096", std::string(4096, 'a')},
        {"/noise-4095", noise.substr(0, 4095)},
        {"/noise-4096", noise.substr(0, 4096)},
        {"/noise-4097", noise.substr(0, 4097)},
        {"/noise", noise},
        {"/repetitive", std::string(300000, 'z') + noise.substr(0, 10)},
    };
    std::vector<std::vector<unsigned char>> streams;
    std::vector<std::string> keys;
    for (const Case& c : whole) {
        auto stream = compress(c.content);
        keys.push_back(c.key + ".truncated");
        streams.emplace_back(stream.begin(), stream.begin() + (stream.size() - 1));
        keys.push_back(c.key + ".trailing");
        streams.push_back(stream);
        streams.back().push_back(0);
        keys.push_back(c.key);
        streams.push_back(std::move(stream));
    }
    keys.push_back("/noise.half");
    streams.push_back(compress(noise));
    streams.back().resize(streams.back().size() / 2);
    // A window-size code brotli reserves; the decoder must fail on the first byte.
    keys.push_back("/reserved-window");
    streams.push_back({0x11, 0xff, 0xff, 0xff});
    keys.push_back("/not-brotli");
    streams.push_back({'<', 'h', 't', 'm', 'l', '>'});
    keys.push_back("/no-bytes");
    streams.emplace_back();

    std::vector<shell::AssetEntry> entries;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        entries.push_back({keys[i], streams[i].data(), streams[i].size()});
    }
    const shell::EmbeddedAssets store(shell::AssetTable{entries, {}, {}});

    for (const Case& c : whole) {
        const auto served = store.get(c.key);
        ASSERT_TRUE(served.has_value()) << c.key;
        EXPECT_TRUE(*served == c.content) << c.key;
        EXPECT_FALSE(store.get(c.key + ".truncated").has_value()) << c.key;
        EXPECT_FALSE(store.get(c.key + ".trailing").has_value()) << c.key;
    }
    for (const char* key : {"/noise.half", "/reserved-window", "/not-brotli", "/no-bytes"}) {
        EXPECT_FALSE(store.get(key).has_value()) << key;
    }
    // Nothing is cached: a second request decompresses again and gets the same bytes.
    EXPECT_EQ(store.get("/noise"), store.get("/noise"));
}

TEST(EmbeddedAssets, DocumentHashesFollowTheGlobalOnes) {
    const std::array<std::string_view, 2> global{"'sha256-a'", "'sha256-b'"};
    const std::array<shell::DocumentHash, 2> documents{
        {{"/index.html", "'sha256-c'"}, {"/other.html", "'sha256-d'"}}};
    const shell::EmbeddedAssets store(shell::AssetTable{{}, global, documents});
    EXPECT_EQ(store.script_hashes("/index.html"),
              (std::vector<std::string_view>{"'sha256-a'", "'sha256-b'", "'sha256-c'"}));
    EXPECT_EQ(store.script_hashes("/none.html"),
              (std::vector<std::string_view>{"'sha256-a'", "'sha256-b'"}));
}

struct ToolRun {
    int status;
    std::string output;
};

ToolRun run_tool(const fs::path& dir, const fs::path& out) {
    const std::string command = std::string("'") + OLIX_EMBED_ASSETS + "' '" + dir.string() +
                                "' '" + out.string() + "' 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    std::string output;
    std::array<char, 512> buffer{};
    while (std::fgets(buffer.data(), buffer.size(), pipe)) {
        output += buffer.data();
    }
    const int status = ::pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

TEST(EmbedTool, FailsTheBuildOnAPageItCannotEmbed) {
    testing_support::TempHome home;
    const fs::path root = home.path() / "pages";
    write_file(root / "no-bundle/index.html", "<!doctype html>");
    write_file(root / "no-bundle/main.js", "outside assets/");
    write_file(root / "two-bundles/assets/a.js", "1");
    write_file(root / "two-bundles/assets/b.js", "2");
    struct Case {
        std::string dir;
        std::string message;
    };
    for (const Case& c : std::vector<Case>{
             {"no-bundle", "expected exactly one script bundle (assets/*.js)"},
             {"two-bundles", "found 2"},
             {"missing", "is not a directory"},
         }) {
        const fs::path out = home.path() / (c.dir + ".cpp");
        const ToolRun run = run_tool(root / c.dir, out);
        EXPECT_NE(run.status, 0) << c.dir;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << c.dir << ": " << run.output;
        EXPECT_FALSE(fs::exists(out)) << c.dir;
    }

    write_file(root / "good/assets/index.js", "1");
    const ToolRun good = run_tool(root / "good", home.path() / "good.cpp");
    EXPECT_EQ(good.status, 0) << good.output;
    EXPECT_TRUE(fs::exists(home.path() / "good.cpp"));
}

}  // namespace
}  // namespace olix
