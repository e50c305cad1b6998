#pragma once
// The ONNX Runtime library, loaded once per process from the file that
// ORT_DYLIB_PATH names, after its SHA-256 digest matched the pinned value.

#include <filesystem>
#include <string>
#include <string_view>

#include "common/error.hpp"
#include "inference/ort_api.hpp"

namespace olix::inference::ort {

// The digest that the runtime library (1.30.0, Linux x64) must have.
inline constexpr std::string_view ORT_LIBRARY_SHA256 =
    "ffb75a925ba05e47b235bb66e3e3911714a80b328a9c9425539feb204aa32a23";
// Its file name in the models directory.
inline constexpr std::string_view ORT_LIBRARY_FILE = "libonnxruntime.so.1";

// A loaded runtime: the library, its table, one environment, and the CPU
// memory description and allocator that tensors and names use. Nothing here
// is ever released: sessions in process-wide cells may outlive any static
// destructor, so the library and the environment stay until the process ends.
struct Runtime {
    void* library = nullptr;
    Api api{};
    OrtEnv* env = nullptr;
    OrtMemoryInfo* cpu_memory = nullptr;
    OrtAllocator* allocator = nullptr;
    std::string version;
};

// Left to itself the runtime keeps a telemetry store under the user's cache
// directory and leaves a debug log in the temporary directory for every
// process. This turns both off for every environment made afterwards;
// load_runtime calls it before it makes one.
void keep_runtime_quiet();

// Loads the library at `file` when its digest equals `expected_sha256`, and
// brings up an environment. Loading the same file twice shares the library.
Result<Runtime> load_runtime(const std::filesystem::path& file, std::string_view expected_sha256);

// The process-wide runtime. The first successful call loads it from
// ORT_DYLIB_PATH (or, when that is unset, from the library in the models
// directory), checked against RUNTIME_SHA256 once that is recorded; a failed
// load is tried again by the next caller, so a session wanted while the
// library is still downloading does not spoil later ones.
Result<const Runtime*> runtime();

// True once the process-wide runtime is up.
bool runtime_loaded();

// Turns a status into an error with the runtime's message, releasing it.
Result<> check(const Api& api, Status status);

}  // namespace olix::inference::ort
