// Shortcuts held for the page before it is up: what is pressed meanwhile
// waits, in order, for the page that registers them, and nothing else.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/shortcuts.hpp"

namespace {

namespace shell = olix::shell;

shell::Shortcut shortcut(const std::string& text) {
    return {text, shell::parse_accelerator(text).value()};
}

class shortcut_book : public ::testing::Test {
protected:
    // Every claim succeeds but those of `refused`.
    shell::ShortcutBook::Claim claim = [this](const shell::Shortcut& s) -> olix::Result<> {
        claimed.push_back(s.text);
        if (s.text == refused) {
            return olix::fail("taken");
        }
        return {};
    };
    shell::ShortcutBook::Release release = [](const shell::Accelerator&) {};
    // What the page's channel heard: "text state".
    shell::ChannelSend page = [this](const nlohmann::json& event) {
        heard.push_back(event["shortcut"].get<std::string>() + " " +
                        event["state"].get<std::string>());
    };

    shell::ShortcutBook book;
    std::string refused;
    std::vector<std::string> claimed;
    std::vector<std::string> heard;
};

TEST_F(shortcut_book, PressesMadeBeforeThePageRegistersReachItOnceItDoes) {
    book.hold({shortcut("Ctrl+Shift+V"), shortcut("Ctrl+Shift+X")}, claim);
    const auto strip = shortcut("Ctrl+Shift+V").accelerator;
    const auto voice = shortcut("Ctrl+Shift+X").accelerator;
    book.send(voice, "Pressed");
    book.send(voice, "Released");
    book.send(strip, "Pressed");
    book.send(strip, "Released");
    EXPECT_TRUE(heard.empty());

    ASSERT_TRUE(book.add({shortcut("Ctrl+Shift+V")}, page, "1", claim, release));
    EXPECT_EQ(heard, (std::vector<std::string>{"Ctrl+Shift+V Pressed", "Ctrl+Shift+V Released"}));
    ASSERT_TRUE(book.add({shortcut("ctrl+shift+x")}, page, "1", claim, release));
    // Claimed once, at the hold; the page's register takes it over.
    EXPECT_EQ(claimed, (std::vector<std::string>{"Ctrl+Shift+V", "Ctrl+Shift+X"}));
    book.send(voice, "Pressed");
    EXPECT_EQ(heard, (std::vector<std::string>{"Ctrl+Shift+V Pressed", "Ctrl+Shift+V Released",
                                               "ctrl+shift+x Pressed", "ctrl+shift+x Released",
                                               "ctrl+shift+x Pressed"}));
}

TEST_F(shortcut_book, AReleaseWithoutItsPressIsNoPressOfThePage) {
    book.hold({shortcut("Ctrl+Shift+X")}, claim);
    const auto voice = shortcut("Ctrl+Shift+X").accelerator;
    book.send(voice, "Released");
    ASSERT_TRUE(book.add({shortcut("Ctrl+Shift+X")}, page, "", claim, release));
    EXPECT_TRUE(heard.empty());
}

TEST_F(shortcut_book, OneThatCannotBeHeldIsLeftForThePageToAskFor) {
    refused = "Ctrl+Shift+V";
    book.hold({shortcut("Ctrl+Shift+V"), shortcut("Ctrl+Shift+X")}, claim);
    EXPECT_EQ(book.find(shortcut("Ctrl+Shift+V").accelerator), nullptr);
    EXPECT_NE(book.find(shortcut("Ctrl+Shift+X").accelerator), nullptr);
    // The page's own register is refused as before, with the claim's reason.
    const auto registered = book.add({shortcut("Ctrl+Shift+V")}, page, "1", claim, release);
    ASSERT_FALSE(registered);
    EXPECT_EQ(registered.error().message(), "taken");
}

}  // namespace
