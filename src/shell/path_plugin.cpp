#include "shell/path_plugin.hpp"

#include "common/file.hpp"
#include "common/try.hpp"
#include "shell/app.hpp"
#include "shell/args.hpp"
#include "shell/embedded_assets.hpp"
#include "shell/paths.hpp"

namespace olix::shell {

Result<std::filesystem::path> resolve_resource(const std::filesystem::path& relative) {
    OLIX_TRY_AS(const std::filesystem::path exe, own_executable(), "cannot find the executable");
    return (exe.parent_path() / relative).lexically_normal();
}

// Pictures beside the program, such as the tray's.
constexpr std::size_t resource_bytes = std::size_t{16} << 20;

Result<std::string> read_resource(const std::filesystem::path& file) {
    if (auto bytes = read_file(file, resource_bytes)) {
        return bytes;
    }
    auto images = resolve_resource("../public");
    if (images && file.parent_path() == *images) {
        if (auto built_in = page_assets()->get("/" + file.filename().string())) {
            return std::move(*built_in);
        }
    }
    return fail("cannot read " + file.string() + ": no such file, and none built in");
}

bool PathPlugin::handle(App& app, std::string_view command, Invoke& call) {
    if (command != "resolve_directory") {
        return false;
    }
    const Args args(call);
    auto directory = args.required<std::string>("directory");
    auto path =
        directory ? args.optional<std::string>("path") : Result<std::optional<std::string>>();
    if (!directory || !path) {
        call.responder.reject((!directory ? directory.error() : path.error()).message());
        return true;
    }
    Result<std::filesystem::path> resolved;
    if (*directory == "resource") {
        resolved = resolve_resource(path->value_or(""));
    } else if (*directory == "appData") {
        // Where the history lies, for the page to name it to the user.
        resolved = app.app_data_dir();
        if (resolved) {
            resolved = (*resolved / path->value_or("")).lexically_normal();
        }
    } else {
        call.responder.reject("unknown directory `" + *directory +
                              "`: only `resource` and `appData` can be resolved");
        return true;
    }
    if (!resolved) {
        call.responder.reject(resolved.error().message());
    } else {
        call.responder.resolve(resolved->string());
    }
    return true;
}

}  // namespace olix::shell
