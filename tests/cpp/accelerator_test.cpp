// Accelerator texts: every spelling the page may write reads as one normal
// form, so that equal shortcuts compare equal, and each kind of mistake is
// refused with the reason.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/accelerator.hpp"

namespace {

using olix::shell::parse_accelerator;

struct Case {
    std::string text;
    std::string normal;  // the normal form, or the refusal after "invalid accelerator `text`: "
    bool valid = true;
};

TEST(accelerator, ReadsEverySpellingIntoOneNormalForm) {
    const std::vector<Case> cases{
        // Modifiers, in any case and order, in the fixed order of the normal form.
        {"CommandOrControl+Shift+V", "Control+Shift+V"},
        {"CmdOrCtrl+Shift+v", "Control+Shift+V"},
        {"shift+ctrl+V", "Control+Shift+V"},
        {"Command+Shift+V", "Control+Shift+V"},
        {"cmd+SHIFT+v", "Control+Shift+V"},
        {"Control+Option+X", "Control+Alt+X"},
        {"Meta+Alt+Shift+Control+AltGr+Q", "Control+Alt+AltGr+Shift+Super+Q"},
        {"Super+Space", "Super+Space"},
        {" Ctrl + Shift + V ", "Control+Shift+V"},
        {"V", "V"},
        // Letters and digits, bare and as event codes.
        {"Alt+KeyZ", "Alt+Z"},
        {"Alt+keya", "Alt+A"},
        {"Alt+7", "Alt+7"},
        {"Alt+Digit0", "Alt+0"},
        // Function keys F1 to F24.
        {"F1", "F1"},
        {"ctrl+f12", "Control+F12"},
        {"F24", "F24"},
        // Named keys and their other names.
        {"Ctrl+Enter", "Control+Enter"},
        {"Ctrl+Return", "Control+Enter"},
        {"Ctrl+Esc", "Control+Escape"},
        {"Ctrl+Escape", "Control+Escape"},
        {"Ctrl+Tab", "Control+Tab"},
        {"Ctrl+Backspace", "Control+Backspace"},
        {"Ctrl+Delete", "Control+Delete"},
        {"Ctrl+Insert", "Control+Insert"},
        {"Ctrl+Home", "Control+Home"},
        {"Ctrl+End", "Control+End"},
        {"Ctrl+PageUp", "Control+PageUp"},
        {"Ctrl+pagedown", "Control+PageDown"},
        {"Ctrl+ArrowUp", "Control+Up"},
        {"Ctrl+Up", "Control+Up"},
        {"Ctrl+ArrowDown", "Control+Down"},
        {"Ctrl+ArrowLeft", "Control+Left"},
        {"Ctrl+Right", "Control+Right"},
        // Punctuation by name and as the character itself.
        {"Ctrl+Minus", "Control+Minus"},
        {"Ctrl+-", "Control+Minus"},
        {"Ctrl+Equal", "Control+Equal"},
        {"Ctrl+=", "Control+Equal"},
        {"Ctrl+,", "Control+Comma"},
        {"Ctrl+.", "Control+Period"},
        {"Ctrl+/", "Control+Slash"},
        {"Ctrl+\\", "Control+Backslash"},
        {"Ctrl+;", "Control+Semicolon"},
        {"Ctrl+'", "Control+Quote"},
        {"Ctrl+Quote", "Control+Quote"},
        {"Ctrl+[", "Control+BracketLeft"},
        {"Ctrl+]", "Control+BracketRight"},
        {"Ctrl+`", "Control+Backquote"},
        {"Ctrl+backquote", "Control+Backquote"},
        // Mistakes.
        {"", "it is empty", false},
        {"  ", "it is empty", false},
        {"Ctrl+", "a name is missing around a `+`", false},
        {"+V", "a name is missing around a `+`", false},
        {"Ctrl++V", "a name is missing around a `+`", false},
        {"Ctrl+Shift", "it has no key after the modifiers", false},
        {"Hyper+V", "`Hyper` is not a modifier", false},
        {"Ctrl+V+B", "`V` is a key, and only one key may follow the modifiers", false},
        {"Ctrl+Foo", "`Foo` is not a key", false},
        {"Ctrl+F0", "`F0` is not a key", false},
        {"Ctrl+F25", "`F25` is not a key", false},
        {"Ctrl+F01", "`F01` is not a key", false},
        {"Ctrl+KeyAB", "`KeyAB` is not a key", false},
        {"Ctrl+Digit10", "`Digit10` is not a key", false},
        {"Ctrl+Numpad1", "`Numpad1` is not a key", false},
        {"Ctrl+ä", "`ä` is not a key", false},
        {"CmdOrCtrl+Control+V", "`Control` repeats the modifier Control", false},
        {"Alt+Option+V", "`Option` repeats the modifier Alt", false},
    };
    for (const Case& c : cases) {
        const auto parsed = parse_accelerator(c.text);
        if (c.valid) {
            ASSERT_TRUE(parsed) << c.text << ": " << parsed.error().message();
            EXPECT_EQ(parsed->text(), c.normal) << c.text;
            // The normal form reads back as the same shortcut.
            EXPECT_EQ(parse_accelerator(parsed->text()), parsed) << c.text;
        } else {
            ASSERT_FALSE(parsed) << c.text << " read as " << parsed->text();
            EXPECT_EQ(parsed.error().message(),
                      "invalid accelerator `" + c.text + "`: " + c.normal);
        }
    }
}

TEST(accelerator, SameShortcutsCompareEqualAndOthersDoNot) {
    const auto a = parse_accelerator("CommandOrControl+Shift+V");
    const auto b = parse_accelerator("shift+CTRL+KeyV");
    const auto c = parse_accelerator("CommandOrControl+Shift+X");
    const auto d = parse_accelerator("CommandOrControl+V");
    ASSERT_TRUE(a && b && c && d);
    EXPECT_EQ(*a, *b);
    EXPECT_NE(*a, *c);
    EXPECT_NE(*a, *d);
}

}  // namespace
