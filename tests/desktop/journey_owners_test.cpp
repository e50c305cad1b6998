// Clipboard owners that let Olix down, as some programs do: one that takes
// the clipboard and never answers (frozen, or gone soon after), and one whose
// long answer comes in slow pieces. The copies made after them are stored.

#include <gtest/gtest.h>  // before Xlib, whose macros clash with it

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "child.hpp"
#include "journey.hpp"

namespace {

using namespace std::chrono_literals;
using olix::desktop_test::find_text;
using olix::desktop_test::Journey;
using olix::testing_support::Child;
using olix::testing_support::wait_until;

// How many lines of the log say `words`.
long lines_saying(const Journey& olix, const std::string& words) {
    std::ifstream in(olix.log());
    long count = 0;
    for (std::string line; std::getline(in, line);) {
        count += line.find(words) != std::string::npos ? 1 : 0;
    }
    return count;
}

// The texts among the stored ones, in the order they were stored.
std::vector<std::string> stored_of(Journey& olix, const std::vector<std::string>& texts) {
    std::vector<std::string> stored;
    for (const auto& row : olix.rows()) {
        if (std::ranges::find(texts, row.text) != texts.end()) {
            stored.push_back(row.text);
        }
    }
    return stored;
}

constexpr const char* given_up = "Gave up reading the clipboard from clipboard_owner (window 0x";

TEST(journey_owners, CopiesAfterAnOwnerThatNeverAnswersAreAllStoredInOrder) {
    Journey olix;
    NEEDS_DESKTOP(olix);
    struct Case {
        std::string name;
        std::vector<std::string> owner;
        std::chrono::milliseconds first_copy;  // after the owner took the clipboard
        bool named;                            // the log names the owner
    };
    const std::vector<Case> cases{
        {"frozen", {CLIPBOARD_OWNER, "--silent", "UTF8_STRING=never"}, 1500ms, true},
        {"gone",
         {CLIPBOARD_OWNER, "--silent", "--exit-after-ms=300", "UTF8_STRING=never"},
         1000ms,
         true},
        // Copied over before it could be given up on: the new copy goes first.
        {"replaced", {CLIPBOARD_OWNER, "--silent", "UTF8_STRING=never"}, 200ms, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const long named_before = lines_saying(olix, given_up);
        Child owner(olix.display(), c.owner);
        ASSERT_EQ(owner.next_line(), "owned");
        std::this_thread::sleep_for(c.first_copy);
        std::vector<std::string> copied;
        for (int i = 1; i <= 3; ++i) {
            copied.push_back("after the " + c.name + " owner, copy " + std::to_string(i));
            // Returns once Olix has read it; a queue held by the owner lets it wait in vain.
            ASSERT_TRUE(olix::desktop_test::copy(copied.back(), "UTF8_STRING", olix.display()))
                << copied.back() << " was never read\n"
                << olix.output();
            if (i < 3) {
                std::this_thread::sleep_for(1000ms);
            }
        }
        EXPECT_TRUE(wait_until([&] { return stored_of(olix, copied) == copied; }, 10s))
            << testing::PrintToString(stored_of(olix, copied)) << "\n"
            << olix.output();
        EXPECT_FALSE(find_text(olix.db(), "never").has_value());
        EXPECT_EQ(lines_saying(olix, given_up) - named_before, c.named ? 1 : 0) << olix.output();
    }
}

// A long answer that comes in pieces, each well within the owner's allowance
// but all of them taking several seconds, is taken in whole.
TEST(journey_owners, ALongAnswerStillComingInIsNotCut) {
    Journey olix;
    NEEDS_DESKTOP(olix);
    std::string text;
    for (int line = 0; text.size() < 40'000; ++line) {
        text += "line " + std::to_string(line) + " of a long and slowly served text\n";
    }
    Child owner(olix.display(),
                {CLIPBOARD_OWNER, "--pieces=8", "--pause-ms=400", "UTF8_STRING=" + text});
    ASSERT_EQ(owner.next_line(), "owned");
    EXPECT_TRUE(wait_until([&] { return find_text(olix.db(), text).has_value(); }, 20s))
        << olix.output();
    EXPECT_EQ(lines_saying(olix, "Gave up reading the clipboard"), 0);
}

}  // namespace
