#include "speech/bundled_files.hpp"

#include <array>
#include <string_view>
#include <system_error>

#include "inference/ort_runtime.hpp"
#include "speech/capture_gate.hpp"

namespace olix::speech {

namespace {

struct Bundled {
    std::string_view name;     // in the models directory
    std::string_view shipped;  // as it is installed
    std::string_view under;    // its folder under the prefix
};

constexpr std::array<Bundled, 2> bundled{{
    {inference::ort::ORT_LIBRARY_FILE, "libonnxruntime.so.1", "lib/olix"},
    {VAD_MODEL_FILE, "silero_vad.onnx", "share/olix"},
}};

bool is_file(const std::filesystem::path& path) {
    std::error_code unreadable;
    return std::filesystem::is_regular_file(path, unreadable);
}

}  // namespace

BundledFiles bundled_files_of(const std::filesystem::path& program_dir) {
    BundledFiles found;
    for (const Bundled& file : bundled) {
        for (const std::filesystem::path& path :
             {program_dir.parent_path() / file.under / file.shipped, program_dir / file.shipped}) {
            if (is_file(path)) {
                found.emplace(file.name, path);
                break;
            }
        }
    }
    return found;
}

bool is_bundled_file(std::string_view name) {
    for (const Bundled& file : bundled) {
        if (file.name == name) {
            return true;
        }
    }
    return false;
}

BundledFiles bundled_files() {
    std::error_code unknown;
    // After an update has replaced the program this names the old file
    // "... (deleted)"; its folder is the same.
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", unknown);
    if (unknown) {
        return {};
    }
    return bundled_files_of(program.parent_path());
}

}  // namespace olix::speech
