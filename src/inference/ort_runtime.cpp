#include "inference/ort_runtime.hpp"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "common/once_cell.hpp"
#include "common/try.hpp"
#include "inference/models_dir.hpp"
#include "inference/sha256.hpp"

namespace olix::inference::ort {

namespace {

std::string quoted(const std::filesystem::path& file) {
    return "ONNX Runtime library `" + file.string() + "`";
}

// Closes a descriptor at the end of a scope.
struct FdCloser {
    int fd;
    ~FdCloser() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

std::filesystem::path library_to_load() {
    if (const char* named = std::getenv("ORT_DYLIB_PATH"); named != nullptr && *named != '\0') {
        return named;
    }
    if (const std::filesystem::path* dir = MODELS_DIR.get()) {
        return *dir / ORT_LIBRARY_FILE;
    }
    return {};
}

OnceCell<Runtime>& process_runtime() {
    static OnceCell<Runtime> cell;
    return cell;
}

}  // namespace

Result<> check(const Api& api, Status status) {
    if (status == nullptr) {
        return {};
    }
    const char* text = api.GetErrorMessage(status);
    Error error(text != nullptr ? text : "ONNX Runtime error");
    api.ReleaseStatus(status);
    return std::unexpected(std::move(error));
}

void keep_runtime_quiet() {
    // Read when the environment is made. Set only when needed: the program
    // sets it at start, before any other thread could be reading the
    // environment.
    if (const char* set = std::getenv("ORT_DISABLE_TELEMETRY");
        set == nullptr || std::string_view(set) != "1") {
        ::setenv("ORT_DISABLE_TELEMETRY", "1", 1);
    }
}

Result<Runtime> load_runtime(const std::filesystem::path& file, std::string_view expected_sha256) {
    // The bytes that are hashed are the bytes that are loaded: both go
    // through one open descriptor, so the file cannot be swapped in between.
    FdCloser fd{::open(file.c_str(), O_RDONLY | O_CLOEXEC)};
    if (fd.fd < 0) {
        return std::unexpected(os_error(errno).context(quoted(file) + " cannot be opened"));
    }
    OLIX_TRY_AS(const std::string digest, sha256_hex_of_fd(fd.fd),
                quoted(file) + " cannot be read");
    if (digest != expected_sha256) {
        return fail(quoted(file) + " has SHA-256 " + digest + ", expected " +
                    std::string(expected_sha256));
    }
    const std::string by_descriptor = "/proc/self/fd/" + std::to_string(fd.fd);
    void* library = ::dlopen(by_descriptor.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* why = ::dlerror();
        return fail(quoted(file) + " cannot be loaded: " + (why != nullptr ? why : "unknown"));
    }
    auto unload = [&](std::string message) {
        ::dlclose(library);
        return fail(std::move(message));
    };
    void* symbol = ::dlsym(library, "OrtGetApiBase");
    if (symbol == nullptr) {
        return unload(quoted(file) + " lacks OrtGetApiBase");
    }
    const ApiBase* (*get_api_base)() = nullptr;
    static_assert(sizeof(get_api_base) == sizeof(symbol));
    std::memcpy(&get_api_base, &symbol, sizeof(symbol));
    const ApiBase* base = get_api_base();
    const void* table = base != nullptr ? base->GetApi(API_VERSION) : nullptr;
    if (table == nullptr) {
        return unload(quoted(file) + " does not offer C API version " +
                      std::to_string(API_VERSION));
    }

    Runtime runtime;
    runtime.library = library;
    runtime.api = bind_api(static_cast<const void* const*>(table));
    runtime.version = base->GetVersionString != nullptr ? base->GetVersionString() : "";
    const Api& api = runtime.api;
    keep_runtime_quiet();
    if (auto made = check(api, api.CreateEnv(LOGGING_LEVEL_WARNING, "olix", &runtime.env)); !made) {
        return unload(made.error().message());
    }
    if (auto made = check(
            api, api.CreateCpuMemoryInfo(ARENA_ALLOCATOR, MEM_TYPE_DEFAULT, &runtime.cpu_memory));
        !made) {
        return unload(made.error().message());
    }
    if (auto made = check(api, api.GetAllocatorWithDefaultOptions(&runtime.allocator)); !made) {
        return unload(made.error().message());
    }
    return runtime;
}

Result<const Runtime*> runtime() {
    return process_runtime().get_or_try_init([]() -> Result<Runtime> {
        const std::filesystem::path file = library_to_load();
        if (file.empty()) {
            return fail("ORT_DYLIB_PATH is not set");
        }
        const std::string* pinned = RUNTIME_SHA256.get();
        return load_runtime(file, pinned != nullptr ? *pinned : ORT_LIBRARY_SHA256);
    });
}

bool runtime_loaded() {
    return process_runtime().get() != nullptr;
}

}  // namespace olix::inference::ort
