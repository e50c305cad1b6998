#include "shell/path_plugin.hpp"

#include <system_error>

#include "shell/args.hpp"

namespace olix::shell {

Result<std::filesystem::path> resolve_resource(const std::filesystem::path& relative) {
    std::error_code error;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        return fail("cannot find the executable: " + error.message());
    }
    return (exe.parent_path() / relative).lexically_normal();
}

bool PathPlugin::handle(App&, std::string_view command, Invoke& call) {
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
    if (*directory != "resource") {
        call.responder.reject("unknown directory `" + *directory +
                              "`: only `resource` can be resolved");
        return true;
    }
    auto resolved = resolve_resource(path->value_or(""));
    if (!resolved) {
        call.responder.reject(resolved.error().message());
    } else {
        call.responder.resolve(resolved->string());
    }
    return true;
}

}  // namespace olix::shell
