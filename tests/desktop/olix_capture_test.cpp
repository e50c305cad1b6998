// Olix itself on the desktop: what other programs put on the clipboard lands
// in the history file, with the program that was in front.

#include <glib.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "olix_history.hpp"
#include "olix_process.hpp"
#include "test_support.hpp"
#include "wait.hpp"

// Xlib after gtest: its macros clash with gtest.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

using olix::desktop_test::copy;
using olix::desktop_test::find_text;
using olix::desktop_test::history;
using olix::desktop_test::Row;
using olix::testing_support::OlixProcess;
using olix::testing_support::wait_until;

// A clipboard owner with several targets at once, in the background until
// someone else takes the clipboard.
class Owner {
public:
    explicit Owner(const std::vector<std::string>& targets) {
        std::vector<const char*> args{CLIPBOARD_OWNER};
        for (const std::string& target : targets) {
            args.push_back(target.c_str());
        }
        args.push_back(nullptr);
        int out = -1;
        if (g_spawn_async_with_pipes(nullptr, const_cast<char**>(args.data()), nullptr,
                                     G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr, &pid_, nullptr,
                                     &out, nullptr, nullptr)) {
            char said[8] = {};
            owned_ = ::read(out, said, sizeof said - 1) > 0 && std::string(said) == "owned\n";
            ::close(out);
        }
    }
    ~Owner() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    Owner(const Owner&) = delete;
    Owner& operator=(const Owner&) = delete;

    bool owned() const { return owned_; }

private:
    GPid pid_ = 0;
    bool owned_ = false;
};

// A window of this process that the window manager puts in front, so that
// `app` names this test program.
class FrontWindow {
public:
    FrontWindow() : display_(XOpenDisplay(nullptr)) {
        if (display_ == nullptr) {
            return;
        }
        window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 10, 10, 200, 100, 0, 0,
                                      0xffffff);
        XStoreName(display_, window_, "olix capture source");
        const unsigned long pid = static_cast<unsigned long>(::getpid());
        XChangeProperty(display_, window_, XInternAtom(display_, "_NET_WM_PID", False), XA_CARDINAL,
                        32, PropModeReplace, reinterpret_cast<const unsigned char*>(&pid), 1);
        XMapRaised(display_, window_);
        XSync(display_, False);
    }
    ~FrontWindow() {
        if (display_ != nullptr) {
            XCloseDisplay(display_);
        }
    }
    FrontWindow(const FrontWindow&) = delete;
    FrontWindow& operator=(const FrontWindow&) = delete;

    bool in_front() {
        if (display_ == nullptr) {
            return false;
        }
        Atom type = None;
        int format = 0;
        unsigned long count = 0, left = 0;
        unsigned char* data = nullptr;
        bool front = false;
        if (XGetWindowProperty(display_, DefaultRootWindow(display_),
                               XInternAtom(display_, "_NET_ACTIVE_WINDOW", False), 0, 1, False,
                               XA_WINDOW, &type, &format, &count, &left, &data) == Success &&
            data != nullptr) {
            front = count == 1 && *reinterpret_cast<Window*>(data) == window_;
            XFree(data);
        }
        XWindowAttributes attributes{};
        if (!front && XGetWindowAttributes(display_, window_, &attributes) != 0 &&
            attributes.map_state == IsViewable) {
            // Asked of the window manager, as a pager would: setting the
            // input focus alone leaves _NET_ACTIVE_WINDOW where it was.
            XEvent activate{};
            activate.xclient.type = ClientMessage;
            activate.xclient.window = window_;
            activate.xclient.message_type = XInternAtom(display_, "_NET_ACTIVE_WINDOW", False);
            activate.xclient.format = 32;
            activate.xclient.data.l[0] = 2;  // from a pager
            activate.xclient.data.l[1] = CurrentTime;
            XSendEvent(display_, DefaultRootWindow(display_), False,
                       SubstructureRedirectMask | SubstructureNotifyMask, &activate);
            XSetInputFocus(display_, window_, RevertToParent, CurrentTime);
            XSync(display_, False);
        }
        return front;
    }

private:
    Display* display_;
    Window window_ = None;
};

// A 1×1 PNG of one green pixel.
constexpr unsigned char tiny_png_bytes[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48,
    0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00,
    0x00, 0x1f, 0x15, 0xc4, 0x89, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x44, 0x41, 0x54, 0x78,
    0x9c, 0x63, 0x10, 0x5a, 0x90, 0xf0, 0x1f, 0x00, 0x03, 0xec, 0x02, 0x12, 0x08, 0x8d,
    0x3f, 0x31, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
const std::string tiny_png(reinterpret_cast<const char*>(tiny_png_bytes), sizeof tiny_png_bytes);

class olix_capture : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) {
            GTEST_SKIP() << "needs an X server (scripts/with-display.sh)";
        }
        ASSERT_TRUE(wait_until([&] { return front_.in_front(); })) << "the window manager "
                                                                      "never put our window "
                                                                      "in front";
        // What the clipboard holds at start is captured once Olix is ready.
        Owner before({"UTF8_STRING=held before the start"});
        ASSERT_TRUE(before.owned());
        olix_.emplace(std::getenv("DISPLAY"), home_.path() / "olix.out");
        ASSERT_TRUE(olix_->running()) << olix_->problem();
        ASSERT_TRUE(wait_until([&] {
            return find_text(db(), "held before the start").has_value();
        })) << olix_->output();
    }

    std::filesystem::path db() const { return home_.data_dir() / "olix.db"; }

    const olix::testing_support::TempHome home_;
    FrontWindow front_;
    std::optional<OlixProcess> olix_;
    const std::string own_name_ =
        std::filesystem::read_symlink("/proc/self/exe").filename().string();
};

TEST_F(olix_capture, EachKindOfCopyIsStoredWithItsTypeAndApplicationAndSecretsStayOut) {
    gchar* png_base64 =
        g_base64_encode(reinterpret_cast<const guchar*>(tiny_png.data()), tiny_png.size());
    const std::string png(png_base64);
    g_free(png_base64);
    struct Case {
        std::string target, content, type, text, addition;
    };
    const std::vector<Case> cases = {
        {"UTF8_STRING", "plain words from the test", "T", "plain words from the test", ""},
        // Bytes that are no UTF-8 cost only themselves, each one a U+FFFD.
        {"UTF8_STRING", "caf\xE9 au lait, \xFF\xFE bytes", "T",
         "caf\uFFFD au lait, \uFFFD\uFFFD bytes", ""},
        // Markup alone has its words as its text.
        {"text/html", "<b>bold words</b>", "H", "bold words", "<b>bold words</b>"},
        {"image/png", tiny_png, "I", "", png},
        {"text/uri-list", "file:///tmp/olix%20one.txt\r\nfile:///etc/hostname\r\n", "F",
         "/tmp/olix one.txt\n/etc/hostname", ""},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(copy(c.content, c.target)) << c.target << " was never read\n"
                                               << olix_->output();
        std::optional<Row> stored;
        EXPECT_TRUE(wait_until([&] {
            for (Row& row : history(db())) {
                if (row.type == c.type && row.text == c.text) {
                    stored = row;
                }
            }
            return stored.has_value();
        })) << c.target;
        if (stored) {
            EXPECT_EQ(stored->addition, c.addition) << c.target;
            EXPECT_EQ(stored->application, own_name_) << c.target;
            EXPECT_EQ(stored->updates, 0) << c.target;
        }
    }

    // Copied again: counted, not stored twice.
    ASSERT_TRUE(copy("plain words from the test"));
    EXPECT_TRUE(wait_until([&] {
        const auto row = find_text(db(), "plain words from the test");
        return row && row->updates == 1;
    }));

    // An access token, and a text its password manager marks as secret.
    ASSERT_TRUE(copy("export KEY=AKIAABCDEFGHIJKLMNOP"));
    {
        Owner secret({"UTF8_STRING=hunter2 from the vault", "x-kde-passwordManagerHint=secret"});
        ASSERT_TRUE(secret.owned());
        // Stored in the order they came, so once this is in, the two before it were decided.
        ASSERT_TRUE(copy("marker after the secrets"));
    }
    ASSERT_TRUE(
        wait_until([&] { return find_text(db(), "marker after the secrets").has_value(); }));
    for (const Row& row : history(db())) {
        EXPECT_EQ(row.text.find("AKIA"), std::string::npos) << row.text;
        EXPECT_EQ(row.text.find("hunter2"), std::string::npos) << row.text;
    }
    const auto all = history(db());
    EXPECT_EQ(all.size(), 7U);  // the start text, five copies of four kinds, the marker
}

TEST_F(olix_capture, AThousandQuickCopiesAreAllStoredInTheOrderTheyCame) {
    constexpr int copies = 1000;
    for (int i = 0; i < copies; ++i) {
        ASSERT_TRUE(copy("quick copy " + std::to_string(i))) << i << "\n" << olix_->output();
    }
    // However long the page takes, it must keep storing until all are in.
    std::vector<Row> quick;
    const auto stored = [&] {
        quick.clear();
        for (Row& row : history(db())) {
            if (row.text.starts_with("quick copy ")) {
                quick.push_back(std::move(row));
            }
        }
        return quick.size();
    };
    bool all_in = false;
    for (std::size_t before = 0;;) {
        all_in = wait_until([&] { return stored() == copies; });
        if (all_in || quick.size() == before) {
            break;
        }
        before = quick.size();
    }
    ASSERT_TRUE(all_in) << quick.size() << " of " << copies << " stored\n" << olix_->output();
    for (int i = 0; i < copies; ++i) {
        ASSERT_EQ(quick[static_cast<std::size_t>(i)].text, "quick copy " + std::to_string(i));
    }
}

}  // namespace
