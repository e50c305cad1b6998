#include "speech/model_files.hpp"

#include <cstdlib>
#include <string>
#include <system_error>

#include "common/log.hpp"
#include "inference/download.hpp"
#include "inference/ort_runtime.hpp"
#include "speech/bundled_files.hpp"
#include "speech/state.hpp"

namespace olix::speech {

namespace {

bool present(const std::filesystem::path& path) {
    std::error_code unreadable;
    // Present means present: a short or empty file is the loader's to refuse.
    return std::filesystem::symlink_status(path, unreadable).type() !=
               std::filesystem::file_type::not_found &&
           !unreadable;
}

// The copy that came with the program, when there is one and it is the file
// its pin names.
bool copied(const std::filesystem::path& path, std::string_view name,
            const inference::ModelSource& source, const BundledFiles& bundled) {
    const auto shipped = bundled.find(name);
    if (shipped == bundled.end()) {
        return false;
    }
    const std::string file(name);
    log::info(log::target_speech, "Copying " + file + " from " + shipped->second.string() + "...");
    if (auto placed = inference::copy_file(shipped->second, path, source.pin_of(name)); !placed) {
        log::error(log::target_speech, "  \u2717 " + file + ": " + placed.error().message());
        return false;
    }
    log::info(log::target_speech, "  \u2713 " + file);
    return true;
}

// What a user can do about a file that is still missing, for the warning
// that names it; the README's "Speech models" says more.
constexpr std::string_view fetched_again = "Olix tries again at its next start";
constexpr std::string_view installed_again = "install Olix again, name a mirror in models.json";

// A file that could not be put in place: one warning with what to do, and
// the first such failure kept for init_status, with the folder the files go in.
void tell_missing(const std::filesystem::path& dir, const std::string& file, const std::string& why,
                  std::string_view remedy) {
    log::warn(log::target_speech,
              "  \u2717 " + file + ": " + why + "; dictation needs it: " + std::string(remedy) +
                  ", or copy it into " + dir.string() + " (README, \"Speech models\")");
    // Dictation's warning quotes it: where the files go, not only the first
    // that is missing.
    PREPARATION_PROBLEM.set(file + ": " + why + "; the speech model's files go in " + dir.string());
}

void fetch_if_missing(const std::filesystem::path& dir, std::string_view name,
                      const inference::ModelSource& source, const https::TransferOptions& options,
                      const BundledFiles& bundled) {
    const std::filesystem::path path = dir / name;
    if (present(path) || copied(path, name, source, bundled)) {
        return;
    }
    const std::string file(name);
    // The speech model's hub serves only the model; what comes with the
    // program is fetched only from a mirror the user named.
    if (source.is_speech_hub() && is_bundled_file(name)) {
        tell_missing(dir, file,
                     std::string(bundled.contains(name) ? "its copy beside the program is refused"
                                                        : "not installed with the program") +
                         ", and the model's hub does not serve it",
                     installed_again);
        return;
    }
    log::info(log::target_speech, "Downloading " + file + "...");
    if (auto fetched =
            inference::download_file(source.url_of(name), path, options, source.pin_of(name));
        !fetched) {
        tell_missing(dir, file, fetched.error().message(), fetched_again);
        return;
    }
    log::info(log::target_speech, "  \u2713 " + file);
}

}  // namespace

void fetch_missing_files(const std::filesystem::path& dir, const inference::ModelSource& source,
                         const BundledFiles& bundled) {
    https::TransferOptions options;
    options.what = "models";
    options.ca_file = source.ca_file;
    options.connect_timeout_seconds = source.timeout_seconds;
    options.low_speed_seconds = source.timeout_seconds;
    for (const std::string_view name : MODEL_FILES) {
        fetch_if_missing(dir, name, source, options, bundled);
    }
    fetch_if_missing(dir, inference::ort::ORT_LIBRARY_FILE, source, options, bundled);
    const std::string library = (dir / inference::ort::ORT_LIBRARY_FILE).string();
    ::setenv("ORT_DYLIB_PATH", library.c_str(), 1);
}

}  // namespace olix::speech
