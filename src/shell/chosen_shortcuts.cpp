#include "shell/chosen_shortcuts.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "common/file.hpp"
#include "common/log.hpp"
#include "common/private_dir.hpp"

namespace olix::shell {

std::vector<std::string> ChosenShortcuts::load() {
    texts_.clear();
    const auto text = read_file(file_);
    if (!text) {
        return {};
    }
    const auto json = nlohmann::json::parse(*text, nullptr, false);
    if (!json.is_object() || !json.contains("shortcuts") || !json["shortcuts"].is_array()) {
        return {};
    }
    for (const auto& item : json["shortcuts"]) {
        if (item.is_string()) {
            texts_.push_back(item.get<std::string>());
        }
    }
    return texts_;
}

void ChosenShortcuts::chosen(const std::vector<std::string>& texts) {
    bool changed = false;
    for (const std::string& text : texts) {
        if (std::ranges::find(texts_, text) == texts_.end()) {
            texts_.push_back(text);
            changed = true;
        }
    }
    if (changed) {
        save();
    }
}

void ChosenShortcuts::dropped(const std::vector<std::string>& texts) {
    const auto before = texts_.size();
    std::erase_if(texts_, [&](const std::string& text) {
        return std::ranges::find(texts, text) != texts.end();
    });
    if (texts_.size() != before) {
        save();
    }
}

// Written whole beside the file and moved over it: a start never reads half of it.
void ChosenShortcuts::save() const {
    const std::string text = nlohmann::json{{"shortcuts", texts_}}.dump() + "\n";
    const std::filesystem::path partial = file_.string() + ".partial";
    const auto failed = [&](const std::string& why) {
        log::warn(log::target_app, "Cannot keep the shortcuts in " + file_.string() + ": " + why +
                                       "; the next start takes them once the page is up");
    };
    if (auto made = create_private_dirs(file_.parent_path()); !made) {
        failed(made.error().message());
        return;
    }
    const int fd =
        ::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        failed("cannot write " + partial.string());
        return;
    }
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    const bool closed = ::close(fd) == 0;
    if (!written || !closed || std::rename(partial.c_str(), file_.c_str()) != 0) {
        ::unlink(partial.c_str());
        failed("cannot write " + partial.string());
    }
}

}  // namespace olix::shell
