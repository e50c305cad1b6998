#pragma once
// In-memory stand-ins for the desktop (window, clipboard, tray, shortcuts)
// and the test-control routes that drive them.

#include <glib.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/clipboard.hpp"
#include "shell/events.hpp"
#include "shell/headless/call_log.hpp"
#include "shell/shortcuts.hpp"
#include "shell/snapshot_store.hpp"
#include "shell/tray.hpp"
#include "shell/window.hpp"

namespace olix::shell {
class App;
}

namespace olix::shell::headless {

class HeadlessBackend;

// The page's window: whether it is shown, on one monitor that tests may
// replace. Every call is written to the call log.
class WindowDouble final : public WindowHandle {
public:
    explicit WindowDouble(CallLog& calls) : calls_(calls) {}

    void show() override;
    void hide() override;
    bool is_visible() const override { return visible_; }
    std::vector<Monitor> available_monitors() const override { return {monitor_}; }
    void set_size(int width, int height) override;
    void set_position(int x, int y) override;

    void set_monitor(Monitor monitor) { monitor_ = std::move(monitor); }
    const Monitor& monitor() const { return monitor_; }

private:
    CallLog& calls_;
    bool visible_ = false;  // created hidden, as the desktop window is
    Monitor monitor_{"headless", 0, 0, 1920, 1080, 1.0};
};

// Tray icons and menus that exist only as records; tests click them through
// the `tray` and `menu` routes.
class TrayDouble final : public TrayHost {
public:
    explicit TrayDouble(CallLog& calls) : calls_(calls) {}

    Result<std::uint64_t> new_menu(std::vector<MenuItem> items, ChannelSend send) override;
    Result<> new_tray(TraySpec spec, ChannelSend send) override;
    Result<> set_visible(const std::string& id, bool visible) override;
    Result<> set_icon(const std::string& id, const std::optional<std::string>& icon) override;
    Result<> set_tooltip(const std::string& id, const std::optional<std::string>& tooltip) override;

    // Sends a Click to the tray `id`, or to the last one made.
    Result<> click(const std::optional<std::string>& id, const std::string& button,
                   const std::string& state);
    // Sends {"id": item} on the channel of the last menu made.
    Result<> activate(const std::string& item);

private:
    CallLog& calls_;
    std::map<std::string, ChannelSend> trays_;
    std::string last_tray_;
    std::uint64_t next_menu_ = 1;
    ChannelSend last_menu_;
};

// The clipboard in memory. Tests replace it through the `clipboard` route as
// another program would; the page's writes replace it too and are recorded.
// While the monitor runs, each change becomes a numbered snapshot.
class ClipboardDouble final : public ClipboardHost {
public:
    explicit ClipboardDouble(CallLog& calls) : calls_(calls) {}

    Result<> start_monitor(std::function<void(std::uint64_t snapshot)> changed) override;
    void stop_monitor() override { changed_ = nullptr; }
    bool monitor_running() const override { return static_cast<bool>(changed_); }
    void snapshot(std::optional<std::uint64_t> id, SnapshotDone done) override;
    void write(ClipboardContent content, WriteDone done) override;
    void write_after_read(ClipboardContent content, WriteDone done) override;

    // Another program read the clipboard: a paste landed.
    void mark_read();

    // Takes the clipboard with `content`; secret content is held but never
    // read, so it makes no snapshot and no change.
    void set(ClipboardContent content, bool secret);

private:
    // What a read sees now: nothing while the content is secret.
    ClipboardContent readable() const;
    // Reads the content into the newest snapshot and reports it when it got a number.
    void take_snapshot(bool report);

    CallLog& calls_;
    ClipboardContent content_;
    bool secret_ = false;
    std::function<void(std::uint64_t)> changed_;
    SnapshotStore kept_;
    SnapshotPtr newest_;
    std::uint64_t last_id_ = 0;
    bool own_unread_ = false;  // we wrote last and nobody has read it yet
    // A write that waits for that read, and its timer.
    struct Pending {
        ClipboardContent content;
        WriteDone done;
        guint timer = 0;
    };
    std::unique_ptr<Pending> pending_;

public:
    ~ClipboardDouble() override;
    ClipboardDouble(const ClipboardDouble&) = delete;
    ClipboardDouble& operator=(const ClipboardDouble&) = delete;

private:
    void finish_pending();
};

// System-wide shortcuts that exist only as records; tests press them through
// the `shortcut` route, and hold them for another program through the
// `shortcut-taken` route. Registrations that succeed, and every unregister,
// are written to the call log.
class ShortcutDouble final : public ShortcutHost {
public:
    explicit ShortcutDouble(CallLog& calls) : calls_(calls) {}

    Result<> register_shortcuts(const std::vector<Shortcut>& list, ChannelSend send,
                                const std::string& page) override;
    void unregister_shortcuts(const std::vector<Shortcut>& list) override;

    // Sends `state` to the registration of the accelerator `text` names.
    Result<> press(const std::string& text, const std::string& state);
    // Another program takes the accelerator `text` names, or lets it go: a
    // register of it is refused meanwhile. One of ours is not taken from us.
    Result<> set_taken(const std::string& text, bool taken);

private:
    CallLog& calls_;
    ShortcutBook book_;
    std::vector<Accelerator> taken_;
};

// Registers the test-control routes: `focus-lost` sends the window's
// loss-of-focus event to the page; `calls` answers the call log; then the
// routes of each group of doubles below.
void add_test_routes(HeadlessBackend& backend, App& app);

// Window and monitor (doubles_window.cpp), tray and menu (doubles_tray.cpp),
// the desktop helpers behind app, offset and olixa (doubles_desktop.cpp), the
// clipboard (doubles_clipboard.cpp), the shortcuts (doubles_shortcut.cpp).
void add_window_routes(HeadlessBackend& backend, App& app);
void add_tray_routes(HeadlessBackend& backend, App& app);
void add_desktop_routes(HeadlessBackend& backend, App& app);
void add_clipboard_routes(HeadlessBackend& backend, App& app);
void add_shortcut_routes(HeadlessBackend& backend, App& app);

}  // namespace olix::shell::headless
