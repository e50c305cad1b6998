#include "shell/updater/updater_plugin.hpp"

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "common/base64.hpp"
#include "common/https.hpp"
#include "common/log.hpp"
#include "common/try.hpp"
#include "shell/app.hpp"
#include "shell/channel.hpp"
#include "shell/updater/install.hpp"
#include "shell/updater/manifest.hpp"
#include "shell/updater/minisign.hpp"
#include "shell/updater/release.hpp"
#include "shell/updater/settings.hpp"
#include "shell/updater/version.hpp"

namespace olix::shell {

using namespace updater;

struct UpdaterPlugin::State {
    State(Result<std::filesystem::path> target, std::uint64_t cap)
        : executable(std::move(target)), package_cap(cap) {}

    const Result<std::filesystem::path> executable;
    const std::uint64_t package_cap;
    std::mutex mutex;
    bool running = false;
    // What the last check offered, and the settings it was found with.
    std::optional<UpdateOffer> offer;
    std::optional<std::string> declined;  // the version the last check found not newer
    UpdaterSettings settings;
    std::optional<StagedFile> verified;  // downloaded and verified, not yet installed
};

namespace {

using State = UpdaterPlugin::State;
using Json = nlohmann::json;

// A manifest is a few hundred bytes of JSON; release notes leave room to spare.
constexpr std::size_t manifest_limit = 64 * 1024;
// A download in progress writes every few seconds; one untouched for this long
// belongs to a process that has ended.
constexpr std::chrono::hours leftover_age{1};

https::TransferOptions transfer_options(const UpdaterSettings& settings) {
    https::TransferOptions options;
    options.what = "updates";
    options.ca_file = settings.ca_file;
    options.max_redirects = 5;
    return options;
}

Result<Json> check(const AppContext& context, State& state) {
    UpdaterSettings settings = load_settings(context);
    if (settings.endpoint.empty()) {
        return fail("no update endpoint is configured");
    }
    OLIX_TRY_AS(const std::string manifest,
                https::fetch_text(settings.endpoint, transfer_options(settings), manifest_limit));
    OLIX_TRY_AS(UpdateOffer offer, parse_manifest(manifest, this_platform()));
    OLIX_TRY_AS(const bool newer, is_newer(offer.version, context.version));
    const std::lock_guard lock(state.mutex);
    state.verified.reset();  // a file downloaded before belongs to an older answer
    if (!newer) {
        state.offer.reset();
        state.declined = offer.version;
        return nullptr;
    }
    state.declined.reset();
    Json answer = {{"version", offer.version},
                   {"currentVersion", context.version},
                   {"date", offer.date ? Json(*offer.date) : Json(nullptr)},
                   {"body", offer.notes ? Json(*offer.notes) : Json(nullptr)}};
    state.offer = std::move(offer);
    state.settings = std::move(settings);
    return answer;
}

struct Trust {
    PublicKey key;
    Signature signature;
};

Result<Trust> read_trust(const UpdaterSettings& settings, const UpdateOffer& offer) {
    OLIX_TRY_AS(const std::string key_file, from_base64(settings.pubkey),
                "the updater's public key");
    OLIX_TRY_AS(PublicKey key, parse_public_key(key_file), "the updater's public key");
    OLIX_TRY_AS(const std::string signature_file, from_base64(offer.signature),
                "the update's signature");
    OLIX_TRY_AS(Signature signature, parse_signature(signature_file), "the update's signature");
    return Trust{key, std::move(signature)};
}

// The most bytes the package may have: what the manifest states, within the cap.
struct SizeBound {
    std::uint64_t bytes;
    std::string named;  // "the N bytes the manifest states", for the messages
};

Result<SizeBound> size_bound(const UpdateOffer& offer, std::uint64_t cap) {
    const std::string capped = "the " + std::to_string(cap) + " bytes an update may have";
    if (!offer.size) {
        return SizeBound{cap, capped};
    }
    if (*offer.size > cap) {
        return fail("the manifest states " + std::to_string(*offer.size) + " bytes, more than " +
                    capped);
    }
    return SizeBound{*offer.size,
                     "the " + std::to_string(*offer.size) + " bytes the manifest states"};
}

// Fetches the offered package beside the executable and verifies it; the
// channel sees Started, Progress for each piece and Finished.
Result<StagedFile> fetch_verified(App& app, const std::string& channel,
                                  const std::filesystem::path& executable,
                                  const UpdaterSettings& settings, const UpdateOffer& offer,
                                  std::uint64_t cap) {
    OLIX_TRY_AS(const Trust trust, read_trust(settings, offer));
    // Known before a byte is fetched: a package signed with another key, or
    // signed as another release than the one offered, is never used.
    OLIX_TRY(check_signed_release(trust.key, trust.signature, offer, app.context().version));
    // The signature covers the whole file and is checked last: until then,
    // only the bound keeps a huge file from filling the program's disk.
    OLIX_TRY_AS(const SizeBound bound, size_bound(offer, cap));
    OLIX_TRY_AS(StagedFile staged, StagedFile::beside(executable));
    const auto send = [&app, &channel](Json message) { app.emit(channel, message); };
    std::optional<std::uint64_t> announced;
    std::uint64_t written = 0;
    const https::BodyReceiver receiver{
        [&](std::optional<std::uint64_t> length) {
            announced = length;
            send({{"event", "Started"},
                  {"data", {{"contentLength", length ? Json(*length) : Json(nullptr)}}}});
        },
        [&](std::string_view bytes) -> Result<> {
            if (announced && *announced > bound.bytes) {
                return fail("the server announces " + std::to_string(*announced) +
                            " bytes, more than " + bound.named);
            }
            if (bytes.size() > bound.bytes - written) {
                return fail("the package is larger than " + bound.named);
            }
            OLIX_TRY(staged.write(bytes));
            written += bytes.size();
            send({{"event", "Progress"}, {"data", {{"chunkLength", bytes.size()}}}});
            return {};
        }};
    OLIX_TRY(https::transfer(offer.url, transfer_options(settings), receiver));
    if (offer.size && written != *offer.size) {
        return fail("the package is " + std::to_string(written) + " bytes, not " + bound.named);
    }
    send({{"event", "Finished"}});
    OLIX_TRY(staged.sync());
    OLIX_TRY(verify_file(trust.key, trust.signature, staged.path()));
    return staged;
}

Result<Json> download(App& app, State& state, const std::string& channel, bool install) {
    UpdateOffer offer;
    UpdaterSettings settings;
    {
        const std::lock_guard lock(state.mutex);
        offer = *state.offer;
        settings = state.settings;
    }
    const std::string rejected = "update " + offer.version + " rejected";
    OLIX_TRY(state.executable, rejected);
    OLIX_TRY_AS(StagedFile verified,
                fetch_verified(app, channel, *state.executable, settings, offer, state.package_cap),
                rejected);
    if (install) {
        OLIX_TRY(verified.install_over(*state.executable), rejected);
        return nullptr;
    }
    const std::lock_guard lock(state.mutex);
    state.verified = std::move(verified);
    return nullptr;
}

Result<Json> install(State& state) {
    std::optional<StagedFile> verified;
    {
        const std::lock_guard lock(state.mutex);
        verified.swap(state.verified);
    }
    OLIX_TRY(verified->install_over(*state.executable), "cannot install the update");
    return nullptr;
}

// Marks the one operation as running, or says why it cannot start now.
Result<> begin(State& state, std::string_view command, const std::string& current_version) {
    const std::lock_guard lock(state.mutex);
    if (state.running) {
        return fail("an update check is already running");
    }
    if ((command == "download" || command == "download_and_install") && !state.offer) {
        return fail(state.declined
                        ? "no update to download: the endpoint offers " + *state.declined +
                              ", which is not newer than " + current_version
                        : std::string("no update to download: no check has offered one"));
    }
    if (command == "install" && !state.verified) {
        return fail("no verified update to install: download one first");
    }
    state.running = true;
    return {};
}

void end(State& state) {
    const std::lock_guard lock(state.mutex);
    state.running = false;
}

// Refuses the call, and logs why: the page checks unattended and shows no
// refusal, so the log is where a user learns why nothing was installed.
void refuse(const std::string& command, const Responder& responder, const std::string& why) {
    log::warn(log::target_app, command + ": " + why);
    responder.reject(why);
}

// Runs `work` on the blocking pool and answers the call with its value.
template <class Work>
void run_off_main(App& app, const Invoke& call, std::shared_ptr<State> state, Work work) {
    const bool spawned =
        app.runtime().spawn([&app, state, command = call.command, responder = call.responder,
                             work = std::move(work)]() mutable {
            auto outcome = app.runtime().run_blocking(std::move(work));
            end(*state);  // before the answer: the page may start the next step at once
            if (!outcome) {
                refuse(command, responder, outcome.error().message());
            } else if (!*outcome) {
                refuse(command, responder, outcome->error().message());
            } else {
                responder.resolve(**outcome);
            }
        });
    if (!spawned) {
        end(*state);
        refuse(call.command, call.responder, "the program is shutting down");
    }
}

}  // namespace

UpdaterPlugin::UpdaterPlugin() : UpdaterPlugin(Options{}) {}

UpdaterPlugin::UpdaterPlugin(Options options)
    : state_(std::make_shared<State>(options.executable.empty()
                                         ? running_executable()
                                         : Result<std::filesystem::path>(options.executable),
                                     options.package_cap)) {}

UpdaterPlugin::~UpdaterPlugin() = default;

Result<> UpdaterPlugin::initialize(App&) {
    if (state_->executable) {
        for (const auto& removed : remove_leftovers(*state_->executable, leftover_age)) {
            log::info(log::target_app, "Removed a leftover update download: " + removed.string());
        }
    }
    return {};
}

bool UpdaterPlugin::handle(App& app, std::string_view command, Invoke& call) {
    if (command != "check" && command != "download" && command != "install" &&
        command != "download_and_install") {
        return false;
    }
    Result<std::string> channel = std::string();
    if (command == "download" || command == "download_and_install") {
        channel = channel_event(call, "onEvent");
    }
    if (!channel) {
        refuse(call.command, call.responder, channel.error().message());
        return true;
    }
    if (auto started = begin(*state_, command, app.context().version); !started) {
        refuse(call.command, call.responder, started.error().message());
        return true;
    }
    State* state = state_.get();
    if (command == "check") {
        run_off_main(app, call, state_, [&app, state] {
            return with_context(check(app.context(), *state), "update check failed");
        });
    } else if (command == "install") {
        run_off_main(app, call, state_, [state] { return install(*state); });
    } else {
        run_off_main(app, call, state_,
                     [&app, state, channel = std::move(*channel),
                      and_install = command == "download_and_install"] {
                         return download(app, *state, channel, and_install);
                     });
    }
    return true;
}

}  // namespace olix::shell
