#pragma once
// System-wide keyboard shortcuts as the global-shortcut plugin sees them, and
// the book of registered shortcuts that every back end keeps. Main thread only.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/error.hpp"
#include "shell/accelerator.hpp"
#include "shell/channel_send.hpp"

namespace olix::shell {

// An accelerator as the page wrote it, and the shortcut it names.
struct Shortcut {
    std::string text;
    Accelerator accelerator;
};

class ShortcutHost {
public:
    virtual ~ShortcutHost() = default;
    // Registers every shortcut of `list` or, when one fails, none of them.
    // Each press and release of one then sends shortcut_event() through `send`.
    // `page` is the load of the page that asks (Invoke::page): one that another
    // load registered is bound to this one's channel instead.
    virtual Result<> register_shortcuts(const std::vector<Shortcut>& list, ChannelSend send,
                                        const std::string& page) = 0;
    // Those of `list` that are not registered are passed over.
    virtual void unregister_shortcuts(const std::vector<Shortcut>& list) = 0;
    // Takes those of `list` that can be had before the page asks for them:
    // their presses wait for the page that registers them. The others are
    // the page's to ask for, and to tell about.
    virtual void hold_for_page(const std::vector<Shortcut>& list) { (void)list; }
};

// {"shortcut": text as registered, "id": id, "state": "Pressed" or "Released"}.
inline nlohmann::json shortcut_event(const std::string& text, std::int64_t id,
                                     std::string_view state) {
    return {{"shortcut", text}, {"id", id}, {"state", state}};
}

// Why `shortcut` cannot be had: another program holds its keys.
std::string taken_by_another_program(const Shortcut& shortcut);

// The registered shortcuts, each with its number and its page channel.
class ShortcutBook {
public:
    struct Entry {
        Shortcut shortcut;
        std::int64_t id = 0;
        ChannelSend send;
        std::string page;  // the load of the page whose channel `send` writes to
        // Held before any page registered it: no channel yet, and what was
        // pressed meanwhile waits for the page that registers it.
        bool held = false;
        std::vector<std::string> waiting;
    };
    // Takes the shortcut from the system; refuses with the reason it is not to be had.
    using Claim = std::function<Result<>(const Shortcut&)>;
    // Gives a claimed shortcut back.
    using Release = std::function<void(const Accelerator&)>;

    // Claims and books each of `list` in order for `page`. A shortcut that an
    // earlier load of the page booked, or that was held for the page, is kept
    // claimed and re-bound to `send`: that page is gone or gave way. What was
    // pressed while it was held is sent through `send` at once. One booked by `page` itself (or
    // twice in the list), or a failed claim, refuses the call, which then releases what it claimed
    // and re-binds nothing.
    Result<> add(const std::vector<Shortcut>& list, const ChannelSend& send,
                 const std::string& page, const Claim& claim, const Release& release);
    // Releases and drops those of `list` that are booked.
    void remove(const std::vector<Shortcut>& list, const Release& release);
    // Claims and books, held for the page, each of `list` that is not booked
    // and can be claimed; one that cannot is passed over.
    void hold(const std::vector<Shortcut>& list, const Claim& claim);

    // The booked entry of `accelerator`; null when there is none.
    const Entry* find(const Accelerator& accelerator) const;
    // Sends `state` ("Pressed" or "Released") for the booked `accelerator` to
    // its page; while it is held, `state` waits for the page.
    void send(const Accelerator& accelerator, std::string_view state);

private:
    std::vector<Entry> entries_;
    std::int64_t last_id_ = 0;
};

}  // namespace olix::shell
