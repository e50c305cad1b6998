#include "speech/capture_library.hpp"

#include <dlfcn.h>
#include <sys/resource.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "common/log.hpp"
#include "common/try.hpp"

namespace olix::speech {

namespace {

// The sound libraries under the capture library print their diagnostics on
// standard error: dozens of lines about absent cards and servers at every
// start-up. Their own hooks send them to our log at debug level instead. The
// hooks are looked up in what is already loaded, so a capture library built
// without one of them needs nothing more.
void alsa_message(const char* file, int line, const char* function, int code, const char* format,
                  ...) {
    if (!log::enabled(log::Level::Debug)) {
        return;
    }
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    std::string message = "ALSA: " + std::string(text);
    if (code != 0) {
        message += " (error " + std::to_string(code) + ")";
    }
    message += std::string(" at ") + (file != nullptr ? file : "?") + ":" + std::to_string(line) +
               " " + (function != nullptr ? function : "?");
    log::debug(log::target_speech, message);
}

void jack_message(const char* text) {
    log::debug(log::target_speech, std::string("JACK: ") + (text != nullptr ? text : ""));
}

template <class Hook>
Hook find_hook(const char* name) {
    void* symbol = ::dlsym(RTLD_DEFAULT, name);
    Hook hook = nullptr;
    static_assert(sizeof(hook) == sizeof(symbol));
    std::memcpy(&hook, &symbol, sizeof(symbol));
    return hook;
}

void route_sound_library_messages() {
    using AlsaHandler = void (*)(const char*, int, const char*, int, const char*, ...);
    using JackHandler = void (*)(const char*);
    if (auto set_alsa = find_hook<int (*)(AlsaHandler)>("snd_lib_error_set_handler")) {
        set_alsa(&alsa_message);
    }
    for (const char* name : {"jack_set_error_function", "jack_set_info_function"}) {
        if (auto set_jack = find_hook<void (*)(JackHandler)>(name)) {
            set_jack(&jack_message);
        }
    }
}

// The library's start-up opens every device the sound system's configuration
// names, outputs too. The AC3 encoder for digital outputs can never capture,
// yet opening it loads a video codec library and some forty libraries behind
// it (about 11 MB kept for the life of the process, and a third of the
// start-up's time). It is left out of this process's copy of the
// configuration; the files stay as they are, and a change to them brings it
// back at the next reading.
void leave_out_output_encoders() {
    using Config = void*;
    using Iterator = void*;
    const auto update = find_hook<int (*)()>("snd_config_update");
    const auto search = find_hook<int (*)(Config, const char*, Config*)>("snd_config_search");
    const auto first = find_hook<Iterator (*)(Config)>("snd_config_iterator_first");
    const auto next = find_hook<Iterator (*)(Iterator)>("snd_config_iterator_next");
    const auto end = find_hook<Iterator (*)(Config)>("snd_config_iterator_end");
    const auto entry = find_hook<Config (*)(Iterator)>("snd_config_iterator_entry");
    const auto get_string = find_hook<int (*)(Config, const char**)>("snd_config_get_string");
    const auto remove = find_hook<int (*)(Config)>("snd_config_delete");
    const auto* tree = static_cast<Config*>(::dlsym(RTLD_DEFAULT, "snd_config"));
    if (!update || !search || !first || !next || !end || !entry || !get_string || !remove ||
        !tree || update() < 0 || *tree == nullptr) {
        return;
    }
    Config devices = nullptr;
    if (search(*tree, "pcm", &devices) < 0) {
        return;
    }
    for (Iterator at = first(devices); at != end(devices);) {
        Config device = entry(at);
        at = next(at);
        Config type = nullptr;
        const char* name = nullptr;
        if (search(device, "type", &type) >= 0 && get_string(type, &name) >= 0 && name != nullptr &&
            std::strcmp(name, "a52") == 0) {
            remove(device);
        }
    }
}

// The sound libraries under the capture library end the process on an
// assertion when a device cannot be opened halfway through their device list,
// as happens once the process is out of descriptors. Their start-up is begun
// only with room for what it opens; short of it, it is an error like theirs
// and the next capture tries again.
constexpr std::size_t start_up_descriptors = 64;

Result<> check_descriptor_room() {
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur == RLIM_INFINITY) {
        return {};
    }
    std::size_t open = 0;
    std::error_code error;
    for (std::filesystem::directory_iterator entry("/proc/self/fd", error), end;
         !error && entry != end; entry.increment(error)) {
        ++open;
    }
    const bool none_left = error == std::errc::too_many_files_open ||
                           error == std::errc::too_many_files_open_in_system;
    if (none_left || (!error && open + start_up_descriptors > files.rlim_cur)) {
        return fail("too few free file descriptors to start the sound system (" +
                    std::to_string(none_left ? files.rlim_cur : open) + " of " +
                    std::to_string(files.rlim_cur) + " open)");
    }
    return {};
}

// The reference kept for the process; empty until the first acquire.
std::shared_ptr<CaptureLibrary>& process_library() {
    static std::shared_ptr<CaptureLibrary> library;
    return library;
}

}  // namespace

std::mutex& capture_library_mutex() {
    static std::mutex mutex;
    return mutex;
}

Error capture_library_error(PaError code) {
    return Error(Pa_GetErrorText(code));
}

PaSampleFormat capture_library_format(SampleFormat format) {
    switch (format) {
        case SampleFormat::I8:
            return paInt8;
        case SampleFormat::I16:
            return paInt16;
        case SampleFormat::I32:
            return paInt32;
        case SampleFormat::U8:
            return paUInt8;
        case SampleFormat::F32:
            return paFloat32;
        case SampleFormat::I24:
            return paInt24;
    }
    return paFloat32;
}

Result<std::shared_ptr<CaptureLibrary>> CaptureLibrary::acquire() {
    std::lock_guard lock(capture_library_mutex());
    std::shared_ptr<CaptureLibrary>& library = process_library();
    if (!library) {
        OLIX_TRY(check_descriptor_room());
        route_sound_library_messages();
        leave_out_output_encoders();
        if (PaError code = Pa_Initialize(); code != paNoError) {
            return std::unexpected(capture_library_error(code));
        }
        library = std::make_shared<CaptureLibrary>(Key{});
    }
    return library;
}

CaptureLibrary::~CaptureLibrary() {
    std::lock_guard lock(capture_library_mutex());
    Pa_Terminate();
}

}  // namespace olix::speech
