#pragma once
// The tray on the desktop: GtkStatusIcons, embedded by whatever system tray the
// desktop runs (none: they stay unembedded, which is no error), with GtkMenus.
// Main thread only.

#include <gtk/gtk.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "shell/gobject.hpp"
#include "shell/tray.hpp"

namespace olix::shell::gtk {

class StatusIcons final : public TrayHost {
public:
    StatusIcons();
    ~StatusIcons() override;
    // Signal handlers point into the entries, so the object stays where it is.
    StatusIcons(const StatusIcons&) = delete;
    StatusIcons& operator=(const StatusIcons&) = delete;

    Result<std::uint64_t> new_menu(std::vector<MenuItem> items, ChannelSend send) override;
    Result<> new_tray(TraySpec spec, ChannelSend send) override;
    Result<> set_visible(const std::string& id, bool visible) override;
    Result<> set_icon(const std::string& id, const std::optional<std::string>& icon) override;
    Result<> set_tooltip(const std::string& id, const std::optional<std::string>& tooltip) override;

    // The native objects, for whoever needs to look at them; null when unknown.
    GtkStatusIcon* status_icon(const std::string& id) const;
    GtkMenu* menu(std::uint64_t id) const;

private:
    struct Menu;
    struct Tray;

    // Destroys `menu` unless a tray still pops it up.
    void drop_unused_menu(Menu* menu);

    std::map<std::string, GObjectPtr<GdkPixbuf>> pixbufs_;  // by file
    std::map<std::uint64_t, std::unique_ptr<Menu>> menus_;
    std::map<std::string, std::unique_ptr<Tray>> trays_;  // after the menus they pop up
    std::uint64_t next_menu_ = 1;
};

}  // namespace olix::shell::gtk
