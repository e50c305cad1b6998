#include "shell/shortcuts.hpp"

#include <algorithm>

#include "common/answer_texts.hpp"

namespace olix::shell {

namespace {

const Accelerator& accelerator_of(const ShortcutBook::Entry& entry) {
    return entry.shortcut.accelerator;
}

// Presses a held shortcut keeps for its page; older ones give way.
constexpr std::size_t waiting_limit = 16;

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
        if ((booked != nullptr && !booked->held && booked->page == page) ||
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
        if (found == entries_.end()) {
            entries_.push_back({shortcut, ++last_id_, send, page, false, {}});
            continue;
        }
        const std::vector<std::string> waiting = std::move(found->waiting);
        *found = {shortcut, ++last_id_, send, page, false, {}};
        for (const std::string& state : waiting) {
            found->send(shortcut_event(found->shortcut.text, found->id, state));
        }
    }
    return {};
}

void ShortcutBook::hold(const std::vector<Shortcut>& list, const Claim& claim) {
    for (const Shortcut& shortcut : list) {
        if (find(shortcut.accelerator) == nullptr && claim(shortcut)) {
            entries_.push_back({shortcut, ++last_id_, {}, {}, true, {}});
        }
    }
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

void ShortcutBook::send(const Accelerator& accelerator, std::string_view state) {
    const auto found = std::ranges::find(entries_, accelerator, accelerator_of);
    if (found == entries_.end()) {
        return;
    }
    if (!found->held) {
        found->send(shortcut_event(found->shortcut.text, found->id, state));
        return;
    }
    // A release whose press came before the hold is no press of the page's.
    if (state == "Released" && found->waiting.empty()) {
        return;
    }
    if (found->waiting.size() == waiting_limit) {
        found->waiting.erase(found->waiting.begin());
    }
    found->waiting.emplace_back(state);
}

}  // namespace olix::shell
