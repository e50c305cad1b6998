// Olix started a second time while it runs, as a person does who clicks its
// menu entry again, or whose login starts it once more: the running one shows
// its strip, the new one says so and ends, and a copy is still taken once.
// Neither idle connections to the running one, nor another spelling of the
// data folder, nor another user's socket changes that.

#include <gtest/gtest.h>  // before Xlib, whose macros clash with it

#include <glib.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "files.hpp"
#include "journey.hpp"
#include "other_user.hpp"
#include "tray_display.hpp"

namespace {

using namespace std::chrono_literals;
using olix::desktop_test::answer_updates_at_once;
using olix::desktop_test::Journey;
using olix::desktop_test::TrayDisplay;
using olix::desktop_test::X11Probe;
using olix::testing_support::Child;
using olix::testing_support::folder_snapshot;
using olix::testing_support::OlixProcess;
using olix::testing_support::OtherUser;
using olix::testing_support::read_file;
using olix::testing_support::TempHome;
using olix::testing_support::wait_for;
using olix::testing_support::wait_until;

const std::string already_running = "Olix is already running on display ";

// The socket a process listens on for later starts: its listening Unix socket
// whose name holds the application's identifier ("@..." for an abstract one).
std::optional<std::string> start_socket(unsigned long pid) {
    std::set<std::string> inodes;
    std::error_code error;
    for (const auto& entry :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
        if (target.starts_with("socket:[")) {
            inodes.insert(target.substr(8, target.size() - 9));
        }
    }
    std::ifstream table("/proc/net/unix");
    std::string line;
    std::getline(table, line);  // the heading
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, references, protocol, flags, type, state, inode, path;
        fields >> slot >> references >> protocol >> flags >> type >> state >> inode >> path;
        const bool listening = flags == "00010000";
        if (listening && inodes.contains(inode) &&
            path.find("app.olix.desktop") != std::string::npos) {
            return path;
        }
    }
    return std::nullopt;
}

// A connection to `address` that never sends a byte; -1 when none is made.
int idle_connection(const std::string& address) {
    sockaddr_un to{};
    to.sun_family = AF_UNIX;
    std::memcpy(to.sun_path, address.data(), std::min(address.size(), sizeof to.sun_path - 1));
    if (address.starts_with('@')) {
        to.sun_path[0] = '\0';
    }
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + address.size() +
                                               (address.starts_with('@') ? 0 : 1));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&to), length) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Whether the other end closed `fd` within `limit`.
bool closed_by_peer(int fd, std::chrono::milliseconds limit) {
    pollfd watched{fd, POLLIN, 0};
    char byte = 0;
    return ::poll(&watched, 1, static_cast<int>(limit.count())) == 1 &&
           ::recv(fd, &byte, 1, MSG_DONTWAIT) == 0;
}

struct Ended {
    std::optional<int> code;  // nothing while it still ran after 20 s
    std::string output;
};

// The program started once more on `display` with `environment` over the
// test's own, until it ends by itself.
Ended start_again(const std::string& display, const std::filesystem::path& program,
                  const std::filesystem::path& home, std::map<std::string, std::string> environment,
                  const std::string& name) {
    environment["DISPLAY"] = display;
    const auto output = home / (name + ".out");
    Child again({{program.string()}, environment, home, output, output});
    wait_until([&] { return again.exit_code().has_value(); }, 20s);
    return {again.exit_code(), read_file(output)};
}

TEST(journey, ASecondStartShowsTheRunningStripAndEnds) {
    START_TRAY_JOURNEY(desktop, olix);
    ASSERT_TRUE(wait_for<Window>([&] { return olix.probe().tray_icon(); })) << olix.output();
    ASSERT_FALSE(olix.visible());

    // The same program, user, display and home.
    OlixProcess again(olix.display(), olix.home() / "again.out", olix.program(), olix.home());
    ASSERT_TRUE(wait_until([&] { return again.exit_code().has_value(); }, 20s))
        << "the second start runs on\n"
        << again.output();
    EXPECT_EQ(again.exit_code(), 0) << again.output();
    EXPECT_NE(again.output().find("Olix is already running on display " + olix.display() +
                                  ": its strip is shown"),
              std::string::npos)
        << again.output();
    const std::pair<int, int> shown{0, olix.shown_y()};
    EXPECT_TRUE(wait_until([&] {
        return olix.visible() && olix.probe().origin(olix.strip()) == shown;
    })) << olix.output();
    EXPECT_NE(olix.output().find("Olix was started again: showing the strip"), std::string::npos)
        << olix.output();

    // One Olix takes the copy: one entry, not repeated.
    ASSERT_TRUE(olix.copy("copied after a second start"));
    std::this_thread::sleep_for(2s);
    int found = 0;
    for (const auto& row : olix.rows()) {
        if (row.text == "copied after a second start") {
            ++found;
            EXPECT_EQ(row.updates, 0);
        }
    }
    EXPECT_EQ(found, 1);
    EXPECT_TRUE(olix.olix().running());
}

TEST(journey, ASecondStartIsAnsweredPastIdleConnectionsAndUnderAnySpellingOfTheFolder) {
    START_TRAY_JOURNEY(desktop, olix);
    const auto socket = start_socket(olix.olix().pid());
    ASSERT_TRUE(socket) << "no socket for later starts";

    // Connections of the same user that never say anything: as many as are
    // served at once, held while Olix starts again.
    std::vector<int> idle;
    for (int i = 0; i < 8; ++i) {
        idle.push_back(idle_connection(*socket));
        ASSERT_GE(idle.back(), 0) << *socket;
    }
    const std::string data = (olix.home() / "data").string();
    struct Case {
        std::string what;
        std::string data_home;
    };
    const std::vector<Case> cases = {
        {"past idle connections", data},
        {"with a doubled slash in XDG_DATA_HOME", olix.home().string() + "//data"},
        {"with a . in XDG_DATA_HOME", olix.home().string() + "/./data"},
    };
    int n = 0;
    for (const Case& start : cases) {
        SCOPED_TRACE(start.what);
        const Ended again =
            start_again(olix.display(), olix.program(), olix.home(),
                        {{"XDG_DATA_HOME", start.data_home}}, "again-" + std::to_string(n++));
        EXPECT_EQ(again.code, 0) << again.output;
        EXPECT_NE(again.output.find(already_running + olix.display() + ": its strip is shown"),
                  std::string::npos)
            << again.output;
    }
    // Olix let go of the silent ones by itself.
    for (const int fd : idle) {
        EXPECT_TRUE(closed_by_peer(fd, 5s));
        ::close(fd);
    }
    EXPECT_TRUE(olix.olix().running());
}

// The file names of the lock of `display` in `data`.
std::string display_name(const std::string& display) {
    gchar* digest = g_compute_checksum_for_string(G_CHECKSUM_SHA256, display.c_str(), -1);
    std::string name = "display-" + std::string(digest).substr(0, 16);
    g_free(digest);
    return name;
}

// The name Olix takes in the abstract namespace besides its lock file: from
// the user, the display and the data folder's device and inode.
std::string abstract_name(const std::filesystem::path& data, const std::string& display) {
    struct stat folder {};
    EXPECT_EQ(::stat(data.c_str(), &folder), 0) << data;
    return "app.olix.desktop/" + std::to_string(::getuid()) + "/" + display_name(display) + "/" +
           std::to_string(folder.st_dev) + "-" + std::to_string(folder.st_ino);
}

// Another user's process in the abstract namespace, under the name a lock
// there would have (worked out from the user id, the display and the data
// folder), bound before Olix starts: one that answers as Olix would, and
// one that says nothing.
TEST(journey, AnotherUsersSocketDoesNotKeepOlixFromStarting) {
    const passwd* other = ::getpwnam("nobody");
    if (::geteuid() != 0 || other == nullptr) {
        GTEST_SKIP() << "needs root and the user nobody, to act as another user";
    }
    START_TRAY_DESKTOP(desktop);
    constexpr const char* squatter = R"(import socket, sys
s = socket.socket(socket.AF_UNIX)
s.bind('\0' + sys.argv[1])
s.listen(16)
print('bound', flush=True)
held = []
while True:
    c, _ = s.accept()
    if sys.argv[2] == 'shown':
        c.recv(64)
        c.sendall(b'shown\n')
        c.close()
    else:
        held.append(c)
)";
    for (const std::string answer : {"shown", "nothing"}) {
        SCOPED_TRACE("a socket that answers " + answer);
        TempHome home;
        answer_updates_at_once(home.path());
        std::filesystem::create_directories(home.data_dir());
        const std::string name = abstract_name(home.data_dir(), desktop->display());
        Child taken({{"setpriv", "--reuid=" + std::to_string(other->pw_uid),
                      "--regid=" + std::to_string(other->pw_gid), "--clear-groups",
                      "/usr/bin/python3", "-c", squatter, name, answer},
                     {},
                     "/"});
        ASSERT_EQ(taken.next_line(), "bound") << taken.problem();

        OlixProcess olix(desktop->display(), home.path() / "olix.out", OLIX_BINARY, home.path());
        X11Probe probe(desktop->display());
        EXPECT_TRUE(wait_for<Window>([&] { return probe.find("Olix", olix.pid()); }))
            << olix.output();
        EXPECT_TRUE(olix.running()) << olix.output();
        // It is still the one Olix of this user.
        const Ended again = start_again(desktop->display(), OLIX_BINARY, home.path(), {}, "again");
        EXPECT_EQ(again.code, 0) << again.output;
        EXPECT_NE(again.output.find(already_running + desktop->display()), std::string::npos)
            << again.output;
    }
}

// A process of another user that says "shown" to whoever asks: on a socket
// file in folders it makes open to all, holding the lock file beside it, or
// on a name in the abstract namespace.
constexpr const char* answers_shown = R"(import fcntl, os, socket, sys
kind, where = sys.argv[1], sys.argv[2]
s = socket.socket(socket.AF_UNIX)
if kind == 'abstract':
    s.bind('\0' + where)
else:
    folder = os.path.dirname(where)
    os.makedirs(folder)
    for made in (os.path.dirname(folder), folder):
        os.chmod(made, 0o777)
    lock = open(sys.argv[3], 'w')
    fcntl.flock(lock, fcntl.LOCK_EX)
    s.bind(where)
s.listen(16)
print('bound', flush=True)
while True:
    c, _ = s.accept()
    c.recv(64)
    c.sendall(b'shown\n')
    c.close()
)";

// XDG_DATA_HOME open to all (mode 1777), where another user made Olix's data
// folder and its instance/ first, holds the lock there and answers as a
// running Olix would. The user's Olix must not take that for itself, and
// writes nothing there.
TEST(journey, AnotherUsersDataFolderIsRefusedThoughSomeoneAnswersInIt) {
    const OtherUser other;
    if (!other.made()) {
        GTEST_SKIP() << "needs root, to make another user";
    }
    START_TRAY_DESKTOP(desktop);
    TempHome home;
    ::chmod(home.path().c_str(), 0711);  // for the other user to reach the shared folder
    const auto shared = home.path() / "shared";
    std::filesystem::create_directory(shared);
    ::chmod(shared.c_str(), 01777);
    const auto data = shared / "app.olix.desktop";
    const auto instance = data / "instance";
    const std::string name = display_name(desktop->display());
    Child taken({other.command({"/usr/bin/python3", "-c", answers_shown, "path",
                                (instance / (name + ".socket")).string(),
                                (instance / (name + ".lock")).string()}),
                 {},
                 "/"});
    ASSERT_EQ(taken.next_line(), "bound") << taken.problem();
    const auto before = folder_snapshot(shared);

    const Ended again = start_again(desktop->display(), OLIX_BINARY, home.path(),
                                    {{"XDG_DATA_HOME", shared.string()}}, "olix");
    EXPECT_EQ(again.code, 1) << again.output;
    EXPECT_EQ(again.output.find(already_running), std::string::npos) << again.output;
    EXPECT_NE(again.output.find(data.string() + " belongs to another user"), std::string::npos)
        << again.output;
    EXPECT_EQ(folder_snapshot(shared), before);
}

// Where the lock file cannot be had (here instance/ is a plain file in its
// way), a second start still finds the first and ends, and a copy is taken
// once.
TEST(journey, WithoutItsLockFileASecondStartStillFindsTheFirstAndEnds) {
    START_TRAY_JOURNEY(desktop, olix);
    const auto instance = olix.home() / "data" / "app.olix.desktop" / "instance";
    std::filesystem::rename(instance, instance.string() + ".away");
    std::ofstream(instance) << "not a folder";

    const Ended again = start_again(olix.display(), olix.program(), olix.home(), {}, "again");
    EXPECT_EQ(again.code, 0) << again.output;
    EXPECT_NE(again.output.find(already_running + olix.display() + ": its strip is shown"),
              std::string::npos)
        << again.output;

    ASSERT_TRUE(olix.copy("copied without a lock file"));
    std::this_thread::sleep_for(2s);
    int found = 0;
    for (const auto& row : olix.rows()) {
        if (row.text == "copied without a lock file") {
            ++found;
            EXPECT_EQ(row.updates, 0);
        }
    }
    EXPECT_EQ(found, 1);
    EXPECT_TRUE(olix.olix().running());
}

// The same from the first start on: with no lock file, the name in the
// abstract namespace alone keeps Olix one. Another user may take that name
// first; then Olix cannot tell whether another Olix of the user runs, and
// does not start, rather than take every copy twice.
TEST(journey, WithoutItsLockFileOlixIsOneByItsNameAndAnotherUsersNameStopsIt) {
    START_TRAY_DESKTOP(desktop);
    const OtherUser other;
    for (const bool squatted : {false, true}) {
        if (squatted && !other.made()) {
            GTEST_SKIP() << "needs root, to make another user";
        }
        SCOPED_TRACE(squatted ? "the name is another user's" : "the name is free");
        TempHome home;
        answer_updates_at_once(home.path());
        std::filesystem::create_directories(home.data_dir());
        std::ofstream(home.data_dir() / "instance") << "not a folder";
        const std::string name = abstract_name(home.data_dir(), desktop->display());
        std::optional<Child> taken;
        if (squatted) {
            taken.emplace(olix::testing_support::ChildOptions{
                other.command({"/usr/bin/python3", "-c", answers_shown, "abstract", name}),
                {},
                "/"});
            ASSERT_EQ(taken->next_line(), "bound") << taken->problem();
            const Ended refused =
                start_again(desktop->display(), OLIX_BINARY, home.path(), {}, "refused");
            EXPECT_EQ(refused.code, 1) << refused.output;
            EXPECT_EQ(refused.output.find(already_running), std::string::npos) << refused.output;
            EXPECT_NE(refused.output.find("cannot make sure that no other Olix takes copies"),
                      std::string::npos)
                << refused.output;
            continue;
        }
        OlixProcess first(desktop->display(), home.path() / "olix.out", OLIX_BINARY, home.path());
        X11Probe probe(desktop->display());
        ASSERT_TRUE(wait_for<Window>([&] { return probe.find("Olix", first.pid()); }))
            << first.output();
        EXPECT_NE(start_socket(first.pid()), std::nullopt) << first.output();
        const Ended again = start_again(desktop->display(), OLIX_BINARY, home.path(), {}, "again");
        EXPECT_EQ(again.code, 0) << again.output;
        EXPECT_NE(again.output.find(already_running + desktop->display() + ": its strip is shown"),
                  std::string::npos)
            << again.output;
        EXPECT_TRUE(first.running()) << first.output();
    }
}

}  // namespace
