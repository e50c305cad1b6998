#pragma once
// Shared set-up of the tests that run the real ONNX Runtime: the library and
// the voice-activity model fetched for the build, generated test models, and
// a private HOME (session creation writes under $HOME/.cache).

#include <dirent.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "test_support.hpp"

namespace olix::testing_support {

inline const std::filesystem::path runtime_dir = OLIX_RUNTIME_DIR;
inline const std::filesystem::path runtime_library = runtime_dir / "libonnxruntime.so.1";
inline const std::filesystem::path silero_model = runtime_dir / "silero_vad.onnx";

// Points ORT_DYLIB_PATH at the real library (unless a test chose another) and
// HOME at a directory of this process, removed at exit.
inline void use_real_runtime() {
    static TempHome home;
    ::setenv("ORT_DYLIB_PATH", runtime_library.c_str(), 0);
}

// Threads of this process right now.
inline std::size_t thread_count() {
    std::size_t count = 0;
    if (DIR* tasks = ::opendir("/proc/self/task")) {
        while (const dirent* entry = ::readdir(tasks)) {
            count += entry->d_name[0] != '.';
        }
        ::closedir(tasks);
    }
    return count;
}

}  // namespace olix::testing_support
