#include "shell/shortcuts.hpp"

#include <algorithm>

#include "common/answer_texts.hpp"

namespace olix::shell {

namespace {

const Accelerator& accelerator_of(const ShortcutBook::Entry& entry) {
    return entry.shortcut.accelerator;
}

}  // namespace

std::string taken_by_another_program(const Shortcut& shortcut) {
    return "the shortcut `" + shortcut.text + "`" + std::string(answer_texts::shortcut_taken);
}

Result<> ShortcutBook::add(const std::vector<Shortcut>& list, const ChannelSend& send,
                           const std::string& page, const Claim& claim, const Release& release) {
    std::vector<Accelerator> seen;
    std::vector<Accelerator> claimed;
    const auto give_back = [&] {
        for (auto it = claimed.rbegin(); it != claimed.rend(); ++it) {
            release(*it);
        }
    };
    for (const Shortcut& shortcut : list) {
        const Entry* booked = find(shortcut.accelerator);
        if ((booked != nullptr && booked->page == page) ||
            std::ranges::find(seen, shortcut.accelerator) != seen.end()) {
            give_back();
            return fail("the shortcut `" + shortcut.text + "` is registered already");
        }
        seen.push_back(shortcut.accelerator);
        if (booked != nullptr) {
            continue;  // ours on the system already
        }
        if (auto taken = claim(shortcut); !taken) {
            give_back();
            return taken;
        }
        claimed.push_back(shortcut.accelerator);
    }
    for (const Shortcut& shortcut : list) {
        const auto found = std::ranges::find(entries_, shortcut.accelerator, accelerator_of);
        if (found != entries_.end()) {
            *found = {shortcut, ++last_id_, send, page};
        } else {
            entries_.push_back({shortcut, ++last_id_, send, page});
        }
    }
    return {};
}

void ShortcutBook::remove(const std::vector<Shortcut>& list, const Release& release) {
    for (const Shortcut& shortcut : list) {
        const auto found = std::ranges::find(entries_, shortcut.accelerator, accelerator_of);
        if (found != entries_.end()) {
            release(shortcut.accelerator);
            entries_.erase(found);
        }
    }
}

const ShortcutBook::Entry* ShortcutBook::find(const Accelerator& accelerator) const {
    const auto found = std::ranges::find(entries_, accelerator, accelerator_of);
    return found == entries_.end() ? nullptr : &*found;
}

void ShortcutBook::send(const Entry& entry, std::string_view state) {
    entry.send(shortcut_event(entry.shortcut.text, entry.id, state));
}

}  // namespace olix::shell
