#include "shell/access.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace olix::shell {

namespace {

// Sorted, so a lookup is a binary search.
constexpr std::array<std::string_view, 159> grants{
    "plugin:app|bundle_type",
    "plugin:app|default_window_icon",
    "plugin:app|identifier",
    "plugin:app|name",
    "plugin:app|register_listener",
    "plugin:app|remove_listener",
    "plugin:app|shell_version",
    "plugin:app|version",
    "plugin:autostart|disable",
    "plugin:autostart|enable",
    "plugin:autostart|is_enabled",
    "plugin:clipboard|available_types",
    "plugin:clipboard|clear",
    "plugin:clipboard|has_files",
    "plugin:clipboard|has_html",
    "plugin:clipboard|has_image",
    "plugin:clipboard|has_rtf",
    "plugin:clipboard|has_text",
    "plugin:clipboard|is_monitor_running",
    "plugin:clipboard|read_files",
    "plugin:clipboard|read_files_uris",
    "plugin:clipboard|read_html",
    "plugin:clipboard|read_image_base64",
    "plugin:clipboard|read_image_binary",
    "plugin:clipboard|read_rtf",
    "plugin:clipboard|read_text",
    "plugin:clipboard|start_monitor",
    "plugin:clipboard|stop_monitor",
    "plugin:clipboard|write_files",
    "plugin:clipboard|write_files_uris",
    "plugin:clipboard|write_html",
    "plugin:clipboard|write_html_and_text",
    "plugin:clipboard|write_image_base64",
    "plugin:clipboard|write_image_binary",
    "plugin:clipboard|write_rtf",
    "plugin:clipboard|write_text",
    "plugin:event|emit",
    "plugin:event|emit_to",
    "plugin:event|listen",
    "plugin:event|unlisten",
    "plugin:fs|copy_file",
    "plugin:fs|create",
    "plugin:fs|exists",
    "plugin:fs|fstat",
    "plugin:fs|ftruncate",
    "plugin:fs|lstat",
    "plugin:fs|mkdir",
    "plugin:fs|open",
    "plugin:fs|read",
    "plugin:fs|read_dir",
    "plugin:fs|read_file",
    "plugin:fs|read_text_file",
    "plugin:fs|read_text_file_lines",
    "plugin:fs|read_text_file_lines_next",
    "plugin:fs|remove",
    "plugin:fs|rename",
    "plugin:fs|seek",
    "plugin:fs|stat",
    "plugin:fs|truncate",
    "plugin:fs|unwatch",
    "plugin:fs|watch",
    "plugin:fs|write",
    "plugin:fs|write_file",
    "plugin:fs|write_text_file",
    "plugin:global-shortcut|register",
    "plugin:global-shortcut|unregister",
    "plugin:image|from_bytes",
    "plugin:image|from_path",
    "plugin:image|new",
    "plugin:image|rgba",
    "plugin:image|size",
    "plugin:log|log",
    "plugin:menu|append",
    "plugin:menu|create_default",
    "plugin:menu|get",
    "plugin:menu|insert",
    "plugin:menu|is_checked",
    "plugin:menu|is_enabled",
    "plugin:menu|items",
    "plugin:menu|new",
    "plugin:menu|popup",
    "plugin:menu|prepend",
    "plugin:menu|remove",
    "plugin:menu|remove_at",
    "plugin:menu|set_accelerator",
    "plugin:menu|set_as_app_menu",
    "plugin:menu|set_as_help_menu_for_nsapp",
    "plugin:menu|set_as_window_menu",
    "plugin:menu|set_as_windows_menu_for_nsapp",
    "plugin:menu|set_checked",
    "plugin:menu|set_enabled",
    "plugin:menu|set_icon",
    "plugin:menu|set_text",
    "plugin:menu|text",
    "plugin:os|hostname",
    "plugin:path|basename",
    "plugin:path|dirname",
    "plugin:path|extname",
    "plugin:path|is_absolute",
    "plugin:path|join",
    "plugin:path|normalize",
    "plugin:path|resolve",
    "plugin:path|resolve_directory",
    "plugin:process|exit",
    "plugin:process|restart",
    "plugin:resources|close",
    "plugin:shell|open",
    "plugin:tray|get_by_id",
    "plugin:tray|new",
    "plugin:tray|remove_by_id",
    "plugin:tray|set_icon",
    "plugin:tray|set_icon_as_template",
    "plugin:tray|set_menu",
    "plugin:tray|set_show_menu_on_left_click",
    "plugin:tray|set_temp_dir_path",
    "plugin:tray|set_title",
    "plugin:tray|set_tooltip",
    "plugin:tray|set_visible",
    "plugin:updater|check",
    "plugin:updater|download",
    "plugin:updater|download_and_install",
    "plugin:updater|install",
    "plugin:upload|download",
    "plugin:upload|upload",
    "plugin:webview|get_all_webviews",
    "plugin:webview|internal_toggle_devtools",
    "plugin:webview|webview_position",
    "plugin:webview|webview_size",
    "plugin:window|available_monitors",
    "plugin:window|current_monitor",
    "plugin:window|cursor_position",
    "plugin:window|get_all_windows",
    "plugin:window|hide",
    "plugin:window|inner_position",
    "plugin:window|inner_size",
    "plugin:window|internal_toggle_maximize",
    "plugin:window|is_always_on_top",
    "plugin:window|is_closable",
    "plugin:window|is_decorated",
    "plugin:window|is_enabled",
    "plugin:window|is_focused",
    "plugin:window|is_fullscreen",
    "plugin:window|is_maximizable",
    "plugin:window|is_maximized",
    "plugin:window|is_minimizable",
    "plugin:window|is_minimized",
    "plugin:window|is_resizable",
    "plugin:window|is_visible",
    "plugin:window|monitor_from_point",
    "plugin:window|outer_position",
    "plugin:window|outer_size",
    "plugin:window|primary_monitor",
    "plugin:window|scale_factor",
    "plugin:window|set_focus",
    "plugin:window|set_position",
    "plugin:window|set_size",
    "plugin:window|show",
    "plugin:window|theme",
    "plugin:window|title",
};

static_assert(std::is_sorted(grants.begin(), grants.end()));

constexpr std::string_view plugin_prefix = "plugin:";

// The path's components after lexical normalisation, without the empty one
// a trailing separator leaves.
std::vector<std::filesystem::path> components(const std::filesystem::path& path) {
    std::vector<std::filesystem::path> parts;
    for (const auto& part : path.lexically_normal()) {
        if (!part.empty()) {
            parts.push_back(part);
        }
    }
    return parts;
}

}  // namespace

std::span<const std::string_view> granted_commands() {
    return grants;
}

bool is_granted(std::string_view command) {
    return std::binary_search(grants.begin(), grants.end(), command);
}

Result<> check_access(const Invoke& call) {
    const std::string_view command = call.command;
    if (!command.starts_with(plugin_prefix)) {
        return {};
    }
    if (!is_granted(command) || call.window != granted_window || !call.local_page) {
        return fail("command " + call.command + " is not allowed here");
    }
    return {};
}

bool fs_path_allowed(const std::filesystem::path& path,
                     const std::filesystem::path& app_local_data_dir) {
    if (!path.is_absolute() || !app_local_data_dir.is_absolute()) {
        return false;
    }
    const auto inside = components(path);
    const auto scope = components(app_local_data_dir);
    // Comparing whole components keeps a sibling such as "<dir>-evil" outside.
    return inside.size() >= scope.size() && std::equal(scope.begin(), scope.end(), inside.begin());
}

}  // namespace olix::shell
