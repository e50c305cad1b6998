// GtkStatusIcon is deprecated in GTK 3 but is what the X11 system trays embed.
#define GDK_DISABLE_DEPRECATION_WARNINGS

#include "shell/gtk/status_icon.hpp"
#include "common/try.hpp"

#include <algorithm>
#include <vector>

#include "shell/gobject.hpp"
#include "shell/path_plugin.hpp"
#include "shell/pixbuf.hpp"

namespace olix::shell::gtk {

namespace {

// What an item of no known icon shows when there is no program icon either.
constexpr const char* fallback_icon_name = "edit-paste";

// Icons are decoded once: the page flashes the tray on every capture.
Result<> apply_icon(GtkStatusIcon* icon, const std::optional<std::string>& file,
                    std::map<std::string, GObjectPtr<GdkPixbuf>>& decoded) {
    if (!file) {
        GList* defaults = gtk_window_get_default_icon_list();
        if (defaults != nullptr) {
            gtk_status_icon_set_from_pixbuf(icon, GDK_PIXBUF(defaults->data));
        } else {
            gtk_status_icon_set_from_icon_name(icon, fallback_icon_name);
        }
        g_list_free(defaults);
        return {};
    }
    auto found = decoded.find(*file);
    if (found == decoded.end()) {
        const auto bytes = read_resource(*file);
        if (!bytes) {
            return fail("cannot read the tray icon: " + bytes.error().message());
        }
        auto pixbuf = decode_pixbuf(*bytes);
        if (!pixbuf) {
            return fail("cannot read the tray icon " + *file + ": " + pixbuf.error().message());
        }
        found = decoded.emplace(*file, std::move(*pixbuf)).first;
    }
    gtk_status_icon_set_from_pixbuf(icon, found->second.get());
    return {};
}

const char* button_name(guint button) {
    switch (button) {
        case 1:
            return "Left";
        case 2:
            return "Middle";
        case 3:
            return "Right";
        default:
            return nullptr;
    }
}

}  // namespace

struct StatusIcons::Menu {
    struct Item {
        Menu* menu;
        std::string id;
    };

    Menu(std::vector<MenuItem> entries, ChannelSend on_activate)
        : send(std::move(on_activate)), widget(GTK_WIDGET(g_object_ref_sink(gtk_menu_new()))) {
        for (MenuItem& item : entries) {
            GtkWidget* entry = gtk_menu_item_new_with_label(item.text.c_str());
            items.push_back(std::make_unique<Item>(Item{this, std::move(item.id)}));
            g_signal_connect(entry, "activate", G_CALLBACK(&Menu::on_activate), items.back().get());
            gtk_menu_shell_append(GTK_MENU_SHELL(widget), entry);  // owned by the menu
            gtk_widget_show(entry);
        }
    }
    ~Menu() {
        gtk_widget_destroy(widget);
        g_object_unref(widget);
    }
    Menu(const Menu&) = delete;
    Menu& operator=(const Menu&) = delete;

    static void on_activate(GtkMenuItem*, gpointer data) {
        const auto& item = *static_cast<const Item*>(data);
        item.menu->send({{"id", item.id}});
    }

    ChannelSend send;
    GtkWidget* widget;
    std::vector<std::unique_ptr<Item>> items;
};

struct StatusIcons::Tray {
    Tray(TraySpec from, ChannelSend on_click, Menu* popup)
        : spec(std::move(from)),
          send(std::move(on_click)),
          menu(popup),
          icon(adopt(gtk_status_icon_new())) {
        // The icon bears the program's name already. Naming it again makes
        // GTK build its embedded window anew, which leaves GTK's count of the
        // window's pending resizes behind and warns at its next resize
        // ("gdk_window_thaw_toplevel_updates: assertion ... failed").
        if (const char* program = g_get_prgname(); program == nullptr || spec.id != program) {
            gtk_status_icon_set_name(icon.get(), spec.id.c_str());
        }
        g_signal_connect(icon.get(), "button-press-event", G_CALLBACK(&Tray::on_button), this);
        g_signal_connect(icon.get(), "button-release-event", G_CALLBACK(&Tray::on_button), this);
    }
    ~Tray() {
        g_signal_handlers_disconnect_by_data(icon.get(), this);
        gtk_status_icon_set_visible(icon.get(), FALSE);
    }
    Tray(const Tray&) = delete;
    Tray& operator=(const Tray&) = delete;

    static gboolean on_button(GtkStatusIcon*, GdkEventButton* event, gpointer data) {
        auto& self = *static_cast<Tray*>(data);
        const char* button = button_name(event->button);
        // A double click arrives as two presses already; its extra event says nothing new.
        if (button == nullptr ||
            (event->type != GDK_BUTTON_PRESS && event->type != GDK_BUTTON_RELEASE)) {
            return TRUE;
        }
        const bool down = event->type == GDK_BUTTON_PRESS;
        self.send(tray_click(button, down ? "Down" : "Up"));
        const bool pops_up =
            event->button == 3 || (event->button == 1 && self.spec.menu_on_left_click);
        if (down && pops_up && self.menu != nullptr) {
            gtk_menu_popup_at_pointer(GTK_MENU(self.menu->widget),
                                      reinterpret_cast<GdkEvent*>(event));
        }
        return TRUE;
    }

    TraySpec spec;
    ChannelSend send;
    Menu* menu;
    GObjectPtr<GtkStatusIcon> icon;
};

StatusIcons::StatusIcons() = default;

StatusIcons::~StatusIcons() {
    trays_.clear();  // before the menus they point at
    menus_.clear();
}

Result<std::uint64_t> StatusIcons::new_menu(std::vector<MenuItem> items, ChannelSend send) {
    const std::uint64_t id = next_menu_++;
    menus_.emplace(id, std::make_unique<Menu>(std::move(items), std::move(send)));
    return id;
}

Result<> StatusIcons::new_tray(TraySpec spec, ChannelSend send) {
    Menu* popup = nullptr;
    if (spec.menu) {
        const auto found = menus_.find(*spec.menu);
        if (found == menus_.end()) {
            return fail("no menu " + std::to_string(*spec.menu));
        }
        popup = found->second.get();
    }
    const auto existing = trays_.find(spec.id);
    if (existing == trays_.end()) {
        auto tray = std::make_unique<Tray>(std::move(spec), std::move(send), popup);
        OLIX_TRY(apply_icon(tray->icon.get(), tray->spec.icon, pixbufs_));
        gtk_status_icon_set_visible(tray->icon.get(), TRUE);
        const std::string id = tray->spec.id;
        trays_.emplace(id, std::move(tray));
        return {};
    }
    // The page was loaded again: the icon stays where the tray put it, and
    // takes what the new page gives it; the old page's menu goes with it.
    Tray& tray = *existing->second;
    OLIX_TRY(apply_icon(tray.icon.get(), spec.icon, pixbufs_));
    Menu* const previous = tray.menu;
    tray.spec = std::move(spec);
    tray.send = std::move(send);
    tray.menu = popup;
    gtk_status_icon_set_visible(tray.icon.get(), TRUE);
    drop_unused_menu(previous);
    return {};
}

void StatusIcons::drop_unused_menu(Menu* menu) {
    if (menu == nullptr || std::ranges::any_of(trays_, [menu](const auto& entry) {
            return entry.second->menu == menu;
        })) {
        return;
    }
    std::erase_if(menus_, [menu](const auto& entry) { return entry.second.get() == menu; });
}

Result<> StatusIcons::set_visible(const std::string& id, bool visible) {
    GtkStatusIcon* icon = status_icon(id);
    if (icon == nullptr) {
        return fail("no tray icon `" + id + "`");
    }
    gtk_status_icon_set_visible(icon, visible ? TRUE : FALSE);
    return {};
}

Result<> StatusIcons::set_icon(const std::string& id, const std::optional<std::string>& icon) {
    const auto found = trays_.find(id);
    if (found == trays_.end()) {
        return fail("no tray icon `" + id + "`");
    }
    OLIX_TRY(apply_icon(found->second->icon.get(), icon, pixbufs_));
    found->second->spec.icon = icon;
    return {};
}

Result<> StatusIcons::set_tooltip(const std::string& id,
                                  const std::optional<std::string>& tooltip) {
    GtkStatusIcon* icon = status_icon(id);
    if (icon == nullptr) {
        return fail("no tray icon `" + id + "`");
    }
    gtk_status_icon_set_tooltip_text(icon, tooltip ? tooltip->c_str() : nullptr);
    return {};
}

GtkStatusIcon* StatusIcons::status_icon(const std::string& id) const {
    const auto found = trays_.find(id);
    return found == trays_.end() ? nullptr : found->second->icon.get();
}

GtkMenu* StatusIcons::menu(std::uint64_t id) const {
    const auto found = menus_.find(id);
    return found == menus_.end() ? nullptr : GTK_MENU(found->second->widget);
}

}  // namespace olix::shell::gtk
