// A later start asks the one Olix to show its strip, and believes only an
// answer from a process of the same user.

#include "shell/instance_lock.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "child.hpp"
#include "other_user.hpp"
#include "test_support.hpp"

namespace olix::shell {
namespace {

using testing_support::Child;
using testing_support::OtherUser;
using testing_support::TempHome;

// Says "shown" to whoever asks, on the socket file it is given.
constexpr const char* answers_shown = R"(import socket, sys
s = socket.socket(socket.AF_UNIX)
s.bind(sys.argv[1])
s.listen(4)
print('bound', flush=True)
while True:
    c, _ = s.accept()
    c.recv(64)
    c.sendall(b'shown\n')
    c.close()
)";

TEST(InstanceLockTest, AnAnswerFromAnotherUsersProcessIsNotBelieved) {
    const OtherUser other;
    if (!other.made()) {
        GTEST_SKIP() << "needs root, to make another user";
    }
    const TempHome home;
    ::chmod(home.path().c_str(), 0711);  // for the other user to reach the folder
    const InstancePlace place = instance_place(home.data_dir(), ":7");
    // Open to all for a moment, as a folder of the user's may have been.
    std::filesystem::create_directories(place.dir);
    ::chmod(home.data_dir().c_str(), 0711);
    ::chmod(place.dir.c_str(), 0777);
    Child answering(
        {other.command({"/usr/bin/python3", "-c", answers_shown, place.socket_file().string()}),
         {},
         "/"});
    ASSERT_EQ(answering.next_line(), "bound") << answering.problem();

    const Result<> asked = ask_to_show(place);
    ASSERT_FALSE(asked);
    EXPECT_EQ(asked.error().message(), "another user's process answers in its place");
}

}  // namespace
}  // namespace olix::shell
