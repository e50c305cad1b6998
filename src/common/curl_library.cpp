#include "common/curl_library.hpp"

#include <dlfcn.h>

#include <cstring>
#include <mutex>

namespace olix::https {

namespace {

template <class Function>
bool find(void* library, const char* name, Function& function) {
    void* symbol = ::dlsym(library, name);
    static_assert(sizeof(function) == sizeof(symbol));
    std::memcpy(&function, &symbol, sizeof(symbol));
    return symbol != nullptr;
}

std::mutex& load_mutex() {
    static std::mutex mutex;
    return mutex;
}

// The library while it is loaded. The last transfer to let go unloads it;
// the loader and the library count their loads and starts, so a load that
// begins while that unload waits for the lock is balanced by it.
struct Running {
    CurlLibrary api;
    void* handle = nullptr;
    decltype(&::curl_global_cleanup) global_cleanup = nullptr;

    Running() = default;
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;
    ~Running() {
        std::lock_guard lock(load_mutex());
        if (global_cleanup != nullptr) {
            global_cleanup();
        }
        if (handle != nullptr) {
            ::dlclose(handle);
        }
    }
};

}  // namespace

std::shared_ptr<const CurlLibrary> CurlLibrary::acquire() {
    static std::weak_ptr<const CurlLibrary> shared;
    // Made before the lock is taken, so that an unused one goes after it is
    // released: its end takes the lock.
    auto running = std::make_shared<Running>();
    const std::lock_guard lock(load_mutex());
    if (auto loaded = shared.lock()) {
        return loaded;
    }
    running->handle = ::dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (running->handle == nullptr) {
        return nullptr;
    }
    CurlLibrary& api = running->api;
    decltype(&::curl_global_init) global_init = nullptr;
    void* const library = running->handle;
    const bool found = find(library, "curl_global_init", global_init) &&
                       find(library, "curl_easy_init", api.easy_init) &&
                       find(library, "curl_easy_cleanup", api.easy_cleanup) &&
                       find(library, "curl_easy_setopt", api.easy_setopt) &&
                       find(library, "curl_easy_perform", api.easy_perform) &&
                       find(library, "curl_easy_getinfo", api.easy_getinfo) &&
                       find(library, "curl_easy_strerror", api.easy_strerror) &&
                       find(library, "curl_global_cleanup", running->global_cleanup);
    if (!found || global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
        running->global_cleanup = nullptr;  // not started: only unloaded
        return nullptr;
    }
    std::shared_ptr<const CurlLibrary> loaded(running, &running->api);
    shared = loaded;
    return loaded;
}

}  // namespace olix::https
