#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/carried_copies.hpp"
#include "common/private_dir.hpp"
#include "database/database.hpp"
#include "test_support.hpp"

namespace olix {
namespace {

using namespace std::chrono_literals;
using Fields = CarriedCopies::Fields;

Fields copy_of(const std::string& text) {
    return {"T", text, "", "Editor", "L"};
}

std::vector<std::string> texts_waiting(const CarriedCopies& carried) {
    std::vector<std::string> texts;
    for (const CarriedCopies::Waiting& waiting : carried.waiting()) {
        texts.push_back(carried.fields(waiting.id).value()[1]);
    }
    return texts;
}

class CarriedCopiesTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(create_private_dirs(data())); }
    std::filesystem::path data() const { return home_.data_dir(); }
    std::filesystem::path file() const { return data() / CarriedCopies::file_name; }

    testing_support::TempHome home_;
};

TEST_F(CarriedCopiesTest, WhatWaitsIsTakenOverByTheNextStartInTheOrderItWasMade) {
    const std::string picture(3 << 20, 'A');
    {
        CarriedCopies carried;
        ASSERT_EQ(carried.open(data()).value(), 0u);
        EXPECT_FALSE(std::filesystem::exists(file()));
        // The picture was made second but handed over first.
        const auto second = carried.add({"I", "", picture, "Viewer", "L"}, "INSERT", 2).value();
        const auto first = carried.add(copy_of("first"), "INSERT", 1).value();
        const auto third = carried.add(copy_of("third"), "INSERT", 3).value();
        carried.add(copy_of("stored"), "INSERT", 4).value();
        carried.drop(carried.waiting().back().id);
        EXPECT_EQ(second.bytes, picture.size() + 8);
        EXPECT_EQ(texts_waiting(carried), (std::vector<std::string>{"first", "", "third"}));
        (void)first;
        (void)third;
        struct stat facts {};
        ASSERT_EQ(::lstat(file().c_str(), &facts), 0);
        EXPECT_TRUE(S_ISREG(facts.st_mode));
        EXPECT_EQ(facts.st_mode & 0777, 0600u);
        // Ends without a word, as a crash does.
    }
    CarriedCopies next;
    ASSERT_EQ(next.open(data()).value(), 3u);
    EXPECT_EQ(texts_waiting(next), (std::vector<std::string>{"first", "", "third"}));
    EXPECT_EQ(next.fields(next.waiting()[1].id).value()[2], picture);
    // This run's copies go behind them.
    next.add(copy_of("new"), "INSERT", 1).value();
    EXPECT_EQ(texts_waiting(next).back(), "new");
    for (const CarriedCopies::Waiting& waiting : next.waiting()) {
        next.drop(waiting.id);
    }
    EXPECT_FALSE(std::filesystem::exists(file()));
}

TEST_F(CarriedCopiesTest, ALineCutShortIsSkippedAndALinkInPlaceOfTheFileIsNotFollowed) {
    {
        CarriedCopies carried;
        ASSERT_TRUE(carried.open(data()));
        carried.add(copy_of("whole"), "INSERT", 1).value();
    }
    std::ofstream(file(), std::ios::app) << R"({"copy":9,"order":2,"fields":["T","cut)";
    {
        CarriedCopies next;
        ASSERT_EQ(next.open(data()).value(), 1u);
        EXPECT_EQ(texts_waiting(next), std::vector<std::string>{"whole"});
        for (const CarriedCopies::Waiting& waiting : next.waiting()) {
            next.drop(waiting.id);
        }
    }

    const auto elsewhere = home_.path() / "elsewhere";
    std::ofstream(elsewhere) << R"({"copy":1,"order":1,"fields":["T","planted","","",""]})"
                             << "\n";
    std::filesystem::create_symlink(elsewhere, file());
    CarriedCopies carried;
    EXPECT_FALSE(carried.open(data()));
    EXPECT_EQ(carried.count(), 0u);
}

TEST_F(CarriedCopiesTest, TheLastTryStoresInOrderAndStopsAtTheLockWithinItsTime) {
    const std::string insert = "INSERT INTO copies VALUES (?1, ?2, ?3, ?4, ?5)";
    ASSERT_TRUE(
        execute(data(), "CREATE TABLE copies (type, text, addition, application, device)", {}));
    CarriedCopies carried;
    ASSERT_TRUE(carried.open(data()));
    for (int i = 1; i <= 3; ++i) {
        carried.add(copy_of("copy " + std::to_string(i)), insert, i).value();
    }

    // A store of the page's has the first on its way: the last try leaves it, and
    // so every one after it, to keep the order.
    ASSERT_TRUE(carried.take(carried.waiting().front().id));
    EXPECT_EQ(carried.store_once(std::chrono::steady_clock::now() + 2s), 0u);
    EXPECT_FALSE(carried.take(carried.waiting().front().id));
    carried.settle(carried.waiting().front().id, false);

    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open((data() / "olix.db").c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    const auto trying = std::chrono::steady_clock::now();
    EXPECT_EQ(carried.store_once(trying + 300ms), 0u);
    EXPECT_LT(std::chrono::steady_clock::now() - trying, 2s);
    EXPECT_EQ(carried.count(), 3u);
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);

    EXPECT_EQ(carried.store_once(std::chrono::steady_clock::now() + 2s), 3u);
    EXPECT_EQ(carried.count(), 0u);
    const Rows rows = execute(data(), "SELECT text FROM copies ORDER BY rowid", {}).value();
    EXPECT_EQ(rows, (Rows{{"copy 1"}, {"copy 2"}, {"copy 3"}}));
    EXPECT_FALSE(std::filesystem::exists(file()));
}

}  // namespace
}  // namespace olix
