// The desktop clipboard against a real X server: other programs (xclip, and a
// GTK owner in a child process) hold the clipboard and the host reads it; what
// the host writes is read back with xclip.

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <gdk/gdkx.h>
#include <gio/gio.h>
#include <gtk/gtk.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "common/log.hpp"
#include "shell/gobject.hpp"
#include "shell/gtk/gtk_clipboard.hpp"

namespace {

using olix::Result;
using olix::shell::adopt;
using olix::shell::ClipboardContent;
using olix::shell::GObjectPtr;
using olix::shell::SnapshotPtr;
using olix::shell::gtk::GtkClipboardHost;
using namespace std::chrono_literals;
using namespace std::string_literals;

constexpr const char* owner_variable = "OLIX_CLIPBOARD_TEST_OWNER";

// The child: owns the clipboard with the targets and contents its arguments
// name in pairs, says "owned", and ends when another program takes the
// clipboard. While it answers the first request, before the answer goes out,
// a "vanishing" owner gives the clipboard up, so that every later request
// finds no owner, and a "handing over" one gives it to a second owner of its
// own that serves only text/html.
enum class OwnerMode { staying, vanishing, handing_over };

constexpr std::string_view next_owners_html = "<p>the next owner's</p>";

struct ChildOffer {
    std::vector<std::pair<std::string, std::string>> items;
    OwnerMode mode = OwnerMode::staying;
    bool answered = false;
};

void hand_over() {
    GtkWidget* next = gtk_invisible_new();
    gtk_selection_add_target(next, GDK_SELECTION_CLIPBOARD,
                             gdk_atom_intern_static_string("text/html"), 0);
    g_signal_connect(next, "selection-get",
                     G_CALLBACK(+[](GtkWidget*, GtkSelectionData* data, guint, guint, gpointer) {
                         gtk_selection_data_set(
                             data, gtk_selection_data_get_target(data), 8,
                             reinterpret_cast<const guchar*>(next_owners_html.data()),
                             static_cast<gint>(next_owners_html.size()));
                     }),
                     nullptr);
    gtk_selection_owner_set(next, GDK_SELECTION_CLIPBOARD, GDK_CURRENT_TIME);
}

int run_owner(ChildOffer offer) {
    gtk_init(nullptr, nullptr);
    std::vector<GtkTargetEntry> targets;
    for (std::size_t i = 0; i < offer.items.size(); ++i) {
        targets.push_back({offer.items[i].first.data(), 0, static_cast<guint>(i)});
    }
    const auto get = +[](GtkClipboard*, GtkSelectionData* data, guint info, gpointer user) {
        auto& served = *static_cast<ChildOffer*>(user);
        if (!served.answered && served.mode == OwnerMode::vanishing) {
            gdk_selection_owner_set_for_display(gdk_display_get_default(), nullptr,
                                                GDK_SELECTION_CLIPBOARD, GDK_CURRENT_TIME, FALSE);
        } else if (!served.answered && served.mode == OwnerMode::handing_over) {
            hand_over();
        }
        // The server has taken the new owner before it sees the answer.
        gdk_display_sync(gdk_display_get_default());
        served.answered = true;
        const std::string& content = served.items[info].second;
        gtk_selection_data_set(data, gtk_selection_data_get_target(data), 8,
                               reinterpret_cast<const guchar*>(content.data()),
                               static_cast<gint>(content.size()));
    };
    const auto lost = +[](GtkClipboard*, gpointer user) {
        if (static_cast<ChildOffer*>(user)->mode != OwnerMode::handing_over) {
            gtk_main_quit();
        }
    };
    if (!gtk_clipboard_set_with_data(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), targets.data(),
                                     static_cast<guint>(targets.size()), get, lost, &offer)) {
        return 1;
    }
    std::fputs("owned\n", stdout);
    std::fflush(stdout);
    gtk_main();
    return 0;
}

// The test binary doubles as the child, started again with the variable set.
const bool is_child = [] {
    const char* mode = std::getenv(owner_variable);
    if (mode == nullptr) {
        return false;
    }
    std::ifstream file("/proc/self/cmdline", std::ios::binary);
    const std::string cmdline{std::istreambuf_iterator<char>(file), {}};
    std::vector<std::string> args;
    std::istringstream split(cmdline);
    for (std::string arg; std::getline(split, arg, '\0');) {
        args.push_back(arg);
    }
    ChildOffer offer;
    offer.mode = std::string_view(mode) == "vanishing"      ? OwnerMode::vanishing
                 : std::string_view(mode) == "handing over" ? OwnerMode::handing_over
                                                            : OwnerMode::staying;
    for (std::size_t i = 1; i + 1 < args.size(); i += 2) {
        offer.items.emplace_back(args[i], args[i + 1]);
    }
    std::exit(run_owner(std::move(offer)));
}();

// Runs the main loop until `ready` holds; false when it still does not after
// `limit`, which is only there so that a fault fails instead of hanging.
bool pump_until(const std::function<bool()>& ready, std::chrono::seconds limit = 20s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!ready()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        if (!g_main_context_iteration(nullptr, FALSE)) {
            std::this_thread::sleep_for(1ms);
        }
    }
    return true;
}

struct Finished {
    bool done = false;
    bool succeeded = false;
    std::string out;
};

// Runs a program with `input` on its stdin (its stdout then goes nowhere: xclip
// stays behind to serve the clipboard), or else takes its stdout. The main
// loop runs meanwhile, since the program may be reading our own clipboard.
// nullopt when it fails.
std::optional<std::string> run(const std::vector<std::string>& argv,
                               const std::optional<std::string>& input = std::nullopt) {
    std::vector<const char*> args;
    for (const std::string& arg : argv) {
        args.push_back(arg.c_str());
    }
    args.push_back(nullptr);
    const auto flags = static_cast<GSubprocessFlags>(
        G_SUBPROCESS_FLAGS_STDERR_SILENCE |
        (input ? G_SUBPROCESS_FLAGS_STDIN_PIPE | G_SUBPROCESS_FLAGS_STDOUT_SILENCE
               : G_SUBPROCESS_FLAGS_STDOUT_PIPE));
    const auto process = adopt(g_subprocess_newv(args.data(), flags, nullptr));
    if (!process) {
        return std::nullopt;
    }
    GBytes* stdin_bytes = input ? g_bytes_new(input->data(), input->size()) : nullptr;
    auto finished = std::make_shared<Finished>();
    // Owned by the callback, which GIO calls once the program has ended.
    auto* holder = new std::shared_ptr<Finished>(finished);
    g_subprocess_communicate_async(
        process.get(), stdin_bytes, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
            const std::unique_ptr<std::shared_ptr<Finished>> owned(
                static_cast<std::shared_ptr<Finished>*>(data));
            Finished& outcome = **owned;
            GBytes* out = nullptr;
            const bool communicated = g_subprocess_communicate_finish(G_SUBPROCESS(source), result,
                                                                      &out, nullptr, nullptr);
            if (out != nullptr) {
                gsize size = 0;
                const auto* bytes = static_cast<const char*>(g_bytes_get_data(out, &size));
                outcome.out.assign(bytes == nullptr ? "" : bytes, size);
                g_bytes_unref(out);
            }
            outcome.succeeded = communicated && g_subprocess_get_successful(G_SUBPROCESS(source));
            outcome.done = true;
        },
        holder);
    if (stdin_bytes != nullptr) {
        g_bytes_unref(stdin_bytes);
    }
    if (!pump_until([&] { return finished->done; })) {
        g_subprocess_force_exit(process.get());
        pump_until([&] { return finished->done; });
        return std::nullopt;
    }
    if (!finished->succeeded) {
        return std::nullopt;
    }
    return finished->out;
}

unsigned long clipboard_owner() {
    GdkDisplay* display = gdk_display_get_default();
    return XGetSelectionOwner(GDK_DISPLAY_XDISPLAY(display),
                              gdk_x11_get_xatom_by_name_for_display(display, "CLIPBOARD"));
}

// Another program, xclip, takes the clipboard with `bytes` under `type`. The
// xclip we start may end before the one it leaves behind has taken it.
bool offer_with_xclip(const std::string& type, const std::string& bytes) {
    const unsigned long before = clipboard_owner();
    return run({"xclip", "-selection", "clipboard", "-t", type}, bytes).has_value() &&
           pump_until([&] { return clipboard_owner() != before; });
}

// What the clipboard's owner serves under `type`, as xclip reads it.
std::optional<std::string> served(const std::string& type) {
    return run({"xclip", "-selection", "clipboard", "-o", "-t", type});
}

std::vector<std::string> offered_targets() {
    std::vector<std::string> names;
    std::istringstream lines(served("TARGETS").value_or(""));
    for (std::string name; std::getline(lines, name);) {
        names.push_back(name);
    }
    return names;
}

// A GTK owner in a process of its own.
class OwnerChild {
public:
    OwnerChild(const std::vector<std::pair<std::string, std::string>>& items,
               OwnerMode mode = OwnerMode::staying) {
        const auto launcher = adopt(g_subprocess_launcher_new(G_SUBPROCESS_FLAGS_STDOUT_PIPE));
        const char* mode_name = mode == OwnerMode::vanishing      ? "vanishing"
                                : mode == OwnerMode::handing_over ? "handing over"
                                                                  : "staying";
        g_subprocess_launcher_setenv(launcher.get(), owner_variable, mode_name, TRUE);
        std::vector<const char*> argv{"/proc/self/exe"};
        for (const auto& [target, content] : items) {
            argv.push_back(target.c_str());
            argv.push_back(content.c_str());
        }
        argv.push_back(nullptr);
        process_ = adopt(g_subprocess_launcher_spawnv(launcher.get(), argv.data(), nullptr));
        if (!process_) {
            return;
        }
        const auto lines =
            adopt(g_data_input_stream_new(g_subprocess_get_stdout_pipe(process_.get())));
        const olix::shell::GText line(
            g_data_input_stream_read_line(lines.get(), nullptr, nullptr, nullptr));
        owned_ = line && std::string(line.get()) == "owned";
    }
    ~OwnerChild() {
        if (process_) {
            g_subprocess_force_exit(process_.get());
            g_subprocess_wait(process_.get(), nullptr, nullptr);
        }
    }
    OwnerChild(const OwnerChild&) = delete;
    OwnerChild& operator=(const OwnerChild&) = delete;

    bool owned() const { return owned_; }

private:
    GObjectPtr<GSubprocess> process_;
    bool owned_ = false;
};

// An owner on a connection of the test's own, which answers each request
// only when the test says, while the host's main loop runs meanwhile.
class HeldOwner {
public:
    HeldOwner() : display_(XOpenDisplay(nullptr)) {
        if (display_ != nullptr) {
            window_ =
                XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
        }
    }
    ~HeldOwner() {
        if (display_ != nullptr) {
            XCloseDisplay(display_);
        }
    }
    HeldOwner(const HeldOwner&) = delete;
    HeldOwner& operator=(const HeldOwner&) = delete;

    bool take() {
        const Atom clipboard = XInternAtom(display_, "CLIPBOARD", False);
        XSetSelectionOwner(display_, clipboard, window_, CurrentTime);
        return XGetSelectionOwner(display_, clipboard) == window_;
    }

    // The next request for `target`, taken while the main loop runs.
    std::optional<XSelectionRequestEvent> request(const char* target) {
        const Atom wanted = XInternAtom(display_, target, False);
        std::optional<XSelectionRequestEvent> found;
        pump_until([&] {
            XEvent event;
            while (!found && XCheckTypedEvent(display_, SelectionRequest, &event)) {
                if (event.xselectionrequest.target == wanted) {
                    found = event.xselectionrequest;
                }
            }
            return found.has_value();
        });
        return found;
    }

    // Answers TARGETS with UTF8_STRING, or UTF8_STRING with `text`.
    void answer(const XSelectionRequestEvent& request, const std::string& text = "") {
        const Atom utf8 = XInternAtom(display_, "UTF8_STRING", False);
        if (request.target == utf8) {
            XChangeProperty(display_, request.requestor, request.property, utf8, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(text.data()),
                            static_cast<int>(text.size()));
        } else {
            const Atom offered[] = {XInternAtom(display_, "TARGETS", False), utf8};
            XChangeProperty(display_, request.requestor, request.property, XA_ATOM, 32,
                            PropModeReplace, reinterpret_cast<const unsigned char*>(offered), 2);
        }
        XEvent reply{};
        reply.xselection.type = SelectionNotify;
        reply.xselection.requestor = request.requestor;
        reply.xselection.selection = request.selection;
        reply.xselection.target = request.target;
        reply.xselection.property = request.property;
        reply.xselection.time = request.time;
        XSendEvent(display_, request.requestor, False, NoEventMask, &reply);
        XFlush(display_);
    }

    bool connected() const { return display_ != nullptr; }

private:
    Display* display_;
    Window window_ = None;
};

// Builds content one format at a time.
struct Content {
    ClipboardContent content;

    Content& text(std::string value) {
        content.text = std::move(value);
        return *this;
    }
    Content& rtf(std::string value) {
        content.rtf = std::move(value);
        return *this;
    }
    Content& html(std::string value) {
        content.html = std::move(value);
        return *this;
    }
    Content& png(std::string value) {
        content.png = std::move(value);
        return *this;
    }
    Content& files(std::vector<std::string> value) {
        content.files = std::move(value);
        return *this;
    }
    operator ClipboardContent() const { return content; }
};

std::string hex(const std::string& bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (const unsigned char byte : bytes) {
        out += digits[byte >> 4];
        out += digits[byte & 15];
    }
    return out;
}

// Every format, so that one comparison shows all that differs.
std::string describe(const ClipboardContent& content) {
    std::string out;
    const auto field = [&](const char* name, const std::optional<std::string>& value) {
        out += std::string(name) + (value ? "=[" + *value + "]" : " absent") + "\n";
    };
    field("text", content.text);
    field("rtf", content.rtf);
    field("html", content.html);
    field("png", content.png ? std::optional(hex(*content.png)) : std::nullopt);
    out += "files";
    if (content.files) {
        for (const std::string& path : *content.files) {
            out += " [" + path + "]";
        }
    } else {
        out += " absent";
    }
    return out + "\n";
}

// A 3×2 picture with a different colour in every pixel.
GObjectPtr<GdkPixbuf> tiny_picture() {
    auto pixbuf = adopt(gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 3, 2));
    guchar* pixels = gdk_pixbuf_get_pixels(pixbuf.get());
    const int stride = gdk_pixbuf_get_rowstride(pixbuf.get());
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 3; ++x) {
            guchar* pixel = pixels + y * stride + x * 3;
            pixel[0] = static_cast<guchar>(40 * x + 10);
            pixel[1] = static_cast<guchar>(100 * y + 20);
            pixel[2] = static_cast<guchar>(30 * x + 60 * y + 5);
        }
    }
    return pixbuf;
}

std::string encoded(GdkPixbuf* pixbuf, const char* type) {
    gchar* buffer = nullptr;
    gsize size = 0;
    if (!gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, type, nullptr, nullptr)) {
        return {};
    }
    const olix::shell::GText owned(buffer);
    return {buffer, size};
}

// "WxH:" and the RGB bytes of every pixel; empty when it does not decode.
std::string pixels_of(const std::string& image) {
    const auto loader = adopt(gdk_pixbuf_loader_new());
    if (!gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(image.data()),
                                 image.size(), nullptr) ||
        !gdk_pixbuf_loader_close(loader.get(), nullptr)) {
        return {};
    }
    GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());
    const int width = gdk_pixbuf_get_width(pixbuf);
    const int height = gdk_pixbuf_get_height(pixbuf);
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    const guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
    std::string out = std::to_string(width) + "x" + std::to_string(height) + ":";
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const guchar* pixel = pixels + y * gdk_pixbuf_get_rowstride(pixbuf) + x * channels;
            out.append(reinterpret_cast<const char*>(pixel), 3);
        }
    }
    return hex(out);
}

std::string utf16le_with_bom(const std::string& utf8) {
    gsize written = 0;
    const olix::shell::GText utf16(g_convert(utf8.data(), static_cast<gssize>(utf8.size()),
                                             "UTF-16LE", "UTF-8", nullptr, &written, nullptr));
    return "\xFF\xFE"s + std::string(utf16.get(), written);
}

class gtk_clipboard : public testing::Test {
protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) {
            GTEST_SKIP() << "needs an X server (scripts/with-display.sh)";
        }
        if (const olix::shell::GText xclip(g_find_program_in_path("xclip")); !xclip) {
            GTEST_SKIP() << "needs xclip";
        }
        ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
        host_ = std::make_unique<GtkClipboardHost>(gdk_display_get_default());
    }
    void TearDown() override {
        if (std::getenv("DISPLAY") != nullptr && gdk_display_get_default() != nullptr) {
            // Lets the xclip processes that still serve the clipboard go.
            host_.reset();
            gtk_selection_owner_set_for_display(gdk_display_get_default(), nullptr,
                                                GDK_SELECTION_CLIPBOARD, GDK_CURRENT_TIME);
            // The changes of this test reach no host of the next one.
            gdk_display_sync(gdk_display_get_default());
            while (g_main_context_iteration(nullptr, FALSE)) {
            }
        }
    }

    // Starts the monitor and waits for its first snapshot.
    void start_monitor() {
        ASSERT_TRUE(host_->start_monitor([this](std::uint64_t id) { changes_.push_back(id); }));
        ASSERT_TRUE(read().has_value());
    }

    // The number of the next change the monitor reports; 0 when none comes.
    std::uint64_t next_change() {
        if (!pump_until([&] { return changes_.size() > seen_; })) {
            return 0;
        }
        return changes_[seen_++];
    }

    bool no_unseen_change() const { return changes_.size() == seen_; }

    Result<SnapshotPtr> read(std::optional<std::uint64_t> id = std::nullopt) {
        auto answer = std::make_shared<std::optional<Result<SnapshotPtr>>>();
        host_->snapshot(id, [answer](Result<SnapshotPtr> snapshot) { *answer = snapshot; });
        if (!pump_until([&] { return answer->has_value(); })) {
            return olix::fail("no answer");
        }
        return **answer;
    }

    // The content of a read, or a text that says why there is none.
    std::string read_content(std::optional<std::uint64_t> id = std::nullopt) {
        const auto snapshot = read(id);
        return snapshot ? describe((*snapshot)->content) : "error: " + snapshot.error().message();
    }

    Result<> write(ClipboardContent content) {
        auto answer = std::make_shared<std::optional<Result<>>>();
        host_->write(std::move(content), [answer](Result<> written) { *answer = written; });
        if (!pump_until([&] { return answer->has_value(); })) {
            return olix::fail("no answer");
        }
        return **answer;
    }

    std::unique_ptr<GtkClipboardHost> host_;
    std::vector<std::uint64_t> changes_;
    std::size_t seen_ = 0;
};

TEST_F(gtk_clipboard, ReadsEachFormatThatAnotherProgramOffers) {
    const std::string png = encoded(tiny_picture().get(), "png");
    ASSERT_FALSE(png.empty());
    struct Offered {
        std::string type;
        std::string bytes;
        ClipboardContent expected;
    };
    const std::vector<Offered> cases{
        {"UTF8_STRING", "héllo\nwörld", Content().text("héllo\nwörld")},
        {"text/plain;charset=utf-8", "ünï", Content().text("ünï")},
        {"STRING", "caf\xE9", Content().text("café")},  // Latin-1
        {"text/html", "<b>bold</b>", Content().html("<b>bold</b>")},
        {"text/html", utf16le_with_bom("<i>é</i>") + "\0\0"s, Content().html("<i>é</i>")},
        {"text/html", "<p>c</p>\0"s, Content().html("<p>c</p>")},
        {"text/rtf", "{\\rtf1 bold}", Content().rtf("{\\rtf1 bold}")},
        {"application/rtf", "{\\rtf1 app}", Content().rtf("{\\rtf1 app}")},
        {"image/png", png, Content().png(png)},
        {"text/uri-list",
         "file:///tmp/a%20b\r\n# a "
         "comment\r\nhttps://example.com/x\r\nfile://localhost/etc/hosts\r\nfile://"
         "elsewhere.invalid/tmp/far\r\n",
         Content().files({"/tmp/a b", "/etc/hosts"})},
        {"x-special/gnome-copied-files", "cut\nfile:///tmp/x\nfile:///tmp/y",
         Content().files({"/tmp/x", "/tmp/y"})},
        // Links are no files, and formats we do not know are nothing.
        {"text/uri-list", "https://example.com/\r\n", Content()},
        {"application/x-unknown", "data", Content()},
    };
    start_monitor();
    for (const Offered& offered : cases) {
        SCOPED_TRACE(offered.type + " " + hex(offered.bytes));
        ASSERT_TRUE(offer_with_xclip(offered.type, offered.bytes));
        const std::uint64_t id = next_change();
        ASSERT_NE(id, 0u);
        EXPECT_EQ(read_content(id), describe(offered.expected));
    }
}

TEST_F(gtk_clipboard, ReadsOtherImageFormatsAsPng) {
    const auto picture = tiny_picture();
    const std::string bmp = encoded(picture.get(), "bmp");
    ASSERT_FALSE(bmp.empty());
    start_monitor();
    ASSERT_TRUE(offer_with_xclip("image/bmp", bmp));
    const auto snapshot = read(next_change());
    ASSERT_TRUE(snapshot);
    const auto& png = (*snapshot)->content.png;
    ASSERT_TRUE(png);
    EXPECT_TRUE(png->starts_with("\x89PNG\r\n\x1A\n"));
    EXPECT_EQ(pixels_of(*png), pixels_of(encoded(picture.get(), "png")));
}

TEST_F(gtk_clipboard, SecretContentMakesNoChangeAndLeavesTheNewestEmpty) {
    start_monitor();
    ASSERT_TRUE(offer_with_xclip("UTF8_STRING", "before"));
    const std::uint64_t before = next_change();
    ASSERT_NE(before, 0u);

    // Stays until the next owner takes the clipboard: going away would be a change.
    OwnerChild secret({{"UTF8_STRING", "hunter2"}, {"x-kde-passwordManagerHint", "secret"}});
    ASSERT_TRUE(secret.owned());
    EXPECT_TRUE(pump_until([&] { return read_content() == describe(Content()); }));
    EXPECT_TRUE(no_unseen_change());

    ASSERT_TRUE(offer_with_xclip("UTF8_STRING", "after"));
    const std::uint64_t after = next_change();
    ASSERT_NE(after, 0u);
    EXPECT_TRUE(no_unseen_change());
    EXPECT_EQ(read_content(before), describe(Content().text("before")));
    EXPECT_EQ(read_content(after), describe(Content().text("after")));
    // Whatever numbers lie between hold nothing of the secret.
    for (std::uint64_t id = before + 1; id < after; ++id) {
        EXPECT_EQ(read_content(id), describe(Content())) << id;
    }
}

TEST_F(gtk_clipboard, AHintOtherThanSecretIsReadAsUsual) {
    start_monitor();
    OwnerChild owner({{"x-kde-passwordManagerHint", "public"}, {"UTF8_STRING", "shown"}});
    ASSERT_TRUE(owner.owned());
    const std::uint64_t id = next_change();
    ASSERT_NE(id, 0u);
    EXPECT_EQ(read_content(id), describe(Content().text("shown")));
}

TEST_F(gtk_clipboard, AReadCutShortByTheOwnerLeavingKeepsWhatWasRead) {
    start_monitor();
    OwnerChild leaving({{"UTF8_STRING", "kept"}, {"text/html", "<p>lost</p>"}},
                       OwnerMode::vanishing);
    ASSERT_TRUE(leaving.owned());
    const std::uint64_t id = next_change();
    ASSERT_NE(id, 0u);
    EXPECT_EQ(read_content(id), describe(Content().text("kept")));
    // Its leaving took the content along: no copy to report, but nothing to read either.
    EXPECT_TRUE(pump_until([&] { return read_content() == describe(Content()); }));
    ASSERT_TRUE(offer_with_xclip("UTF8_STRING", "next"));
    const std::uint64_t next = next_change();
    EXPECT_EQ(next, id + 1);
    EXPECT_EQ(read_content(next), describe(Content().text("next")));
}

TEST_F(gtk_clipboard, AnOwnerChangeDuringAReadNeverMixesTwoContents) {
    start_monitor();
    OwnerChild first({{"UTF8_STRING", "the first owner's"}, {"text/html", "<p>first</p>"}},
                     OwnerMode::handing_over);
    ASSERT_TRUE(first.owned());
    // The text came when the next owner held the clipboard: nothing of it is
    // taken, and the next owner's HTML is not served as the first's.
    const std::uint64_t cut = next_change();
    ASSERT_NE(cut, 0u);
    EXPECT_EQ(read_content(cut), describe(Content()));
    const std::uint64_t next = next_change();
    ASSERT_NE(next, 0u);
    EXPECT_EQ(read_content(next), describe(Content().html(std::string(next_owners_html))));
}

// The lines the program logs, from the first time they are asked for.
std::vector<std::string>& logged() {
    static std::vector<std::string>* lines = [] {
        static std::vector<std::string> made;
        olix::log::install(std::make_unique<olix::log::Logger>(
            olix::log::Level::Info,
            std::vector<olix::log::Sink>{
                {[](std::string_view line) { made.emplace_back(line); }, {}}}));
        return &made;
    }();
    return *lines;
}

// A drawing that claims 20000×20000 pixels is left out with a word in the
// log and the words beside it are kept; a picture copied after it still
// comes in. Code that drew it would take gigabytes: past the address-space
// bound set here the drawing fails instead of taking the machine's memory.
TEST_F(gtk_clipboard, ADrawingThatClaimsTooManyPixelsIsLeftOutAndTheRestKept) {
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_AS, &saved), 0);
    rlimit bounded = saved;
    bounded.rlim_cur = std::min<rlim_t>(saved.rlim_max, rlim_t{2} << 30);
    ASSERT_EQ(setrlimit(RLIMIT_AS, &bounded), 0);
    logged().clear();
    start_monitor();
    {
        OwnerChild owner({{"UTF8_STRING", "words beside a drawing"},
                          {"image/svg+xml",
                           "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"20000\" "
                           "height=\"20000\"><rect width=\"100%\" height=\"100%\"/></svg>"}});
        ASSERT_TRUE(owner.owned());
        EXPECT_EQ(read_content(next_change()), describe(Content().text("words beside a drawing")));
    }
    const auto warned = std::ranges::count_if(logged(), [](const std::string& line) {
        return line.find(
                   "[olix_lib][WARN] A copied picture (image/svg+xml) was not taken in: it "
                   "is too large: 20000×20000 pixels") != std::string::npos;
    });
    EXPECT_EQ(warned, 1);

    const auto picture = tiny_picture();
    ASSERT_TRUE(offer_with_xclip("image/bmp", encoded(picture.get(), "bmp")));
    const auto snapshot = read(next_change());
    setrlimit(RLIMIT_AS, &saved);
    ASSERT_TRUE(snapshot);
    ASSERT_TRUE((*snapshot)->content.png);
    EXPECT_EQ(pixels_of(*(*snapshot)->content.png), pixels_of(encoded(picture.get(), "png")));
}

TEST_F(gtk_clipboard, ChangesReplacedBeforeTheyAreReadAreCountedInTheLog) {
    logged().clear();
    start_monitor();
    // Three copies while the main loop is held, as by a slow turn: the first
    // two are gone before the host hears of them. xclip's server has the
    // clipboard once it answers.
    for (const std::string text : {"held one", "held two", "held three"}) {
        const unsigned long before = clipboard_owner();
        // Not through run(), which turns the main loop while it waits.
        const std::string command =
            "printf '%s' '" + text + "' | xclip -selection clipboard -t UTF8_STRING";
        ASSERT_EQ(std::system(command.c_str()), 0);
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (clipboard_owner() == before && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(5ms);
        }
    }
    // The newest is read once: a change cut short by the next one holds
    // nothing, and nothing is counted twice.
    std::vector<std::uint64_t> reported{next_change()};
    ASSERT_NE(reported.front(), 0u);
    while (pump_until([&] { return !no_unseen_change(); }, 1s)) {
        reported.push_back(next_change());
    }
    EXPECT_LE(reported.size(), 2u);
    EXPECT_EQ(read_content(reported.back()), describe(Content().text("held three")));
    for (std::size_t i = 0; i + 1 < reported.size(); ++i) {
        EXPECT_EQ(read_content(reported[i]), describe(Content()));
    }
    const auto warned = std::ranges::count_if(logged(), [](const std::string& line) {
        return line.find("[olix_lib][WARN] Missed 2 clipboard changes") != std::string::npos;
    });
    EXPECT_EQ(warned, 1) << testing::PrintToString(logged());
}

// An owner that sends nothing for a second is given up on, and the next copy
// is read; the given-up owner's answer, when it comes at last, is not taken
// for the next owner's.
TEST_F(gtk_clipboard, AnOwnerThatStopsAnsweringIsGivenUpOnAndItsLateAnswerDropped) {
    logged().clear();
    start_monitor();
    HeldOwner frozen;
    ASSERT_TRUE(frozen.connected() && frozen.take());
    const auto frozen_targets = frozen.request("TARGETS");
    ASSERT_TRUE(frozen_targets);
    frozen.answer(*frozen_targets);
    const auto held = frozen.request("UTF8_STRING");
    ASSERT_TRUE(held);
    const auto given_up = [] {
        return std::ranges::count_if(logged(), [](const std::string& line) {
            return line.find("[WARN] Gave up reading the clipboard from window 0x") !=
                   std::string::npos;
        });
    };
    EXPECT_TRUE(pump_until([&] { return given_up() > 0; }, 5s));
    // Nothing of it was read: no change to report.
    EXPECT_TRUE(no_unseen_change());

    HeldOwner next;
    ASSERT_TRUE(next.take());
    const auto next_targets = next.request("TARGETS");
    ASSERT_TRUE(next_targets) << "the host still waits for the frozen owner";
    next.answer(*next_targets);
    const auto next_text = next.request("UTF8_STRING");
    ASSERT_TRUE(next_text);
    // The late answer reaches the host while it waits for the next owner's.
    frozen.answer(*held, "the frozen owner's");
    const auto arrived = std::chrono::steady_clock::now() + 300ms;
    pump_until([&] { return std::chrono::steady_clock::now() > arrived; });
    next.answer(*next_text, "the next owner's");
    const std::uint64_t id = next_change();
    ASSERT_NE(id, 0u);
    EXPECT_EQ(read_content(id), describe(Content().text("the next owner's")));
    EXPECT_EQ(given_up(), 1) << testing::PrintToString(logged());
}

TEST_F(gtk_clipboard, AReadWithoutTheMonitorStartsOverWhenTheOwnerChanges) {
    OwnerChild first({{"UTF8_STRING", "the first owner's"}, {"text/html", "<p>first</p>"}},
                     OwnerMode::handing_over);
    ASSERT_TRUE(first.owned());
    EXPECT_EQ(read_content(), describe(Content().html(std::string(next_owners_html))));
}

TEST_F(gtk_clipboard, SnapshotsKeepWhatEachChangeHeld) {
    start_monitor();
    const std::vector<std::string> texts{"one", "two", "three"};
    std::vector<std::uint64_t> ids;
    for (const std::string& text : texts) {
        ASSERT_TRUE(offer_with_xclip("UTF8_STRING", text));
        ids.push_back(next_change());
        ASSERT_NE(ids.back(), 0u);
    }
    EXPECT_LT(ids[0], ids[1]);
    EXPECT_LT(ids[1], ids[2]);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(read_content(ids[i]), describe(Content().text(texts[i]))) << texts[i];
    }
    EXPECT_EQ(read_content(), describe(Content().text("three")));

    // Our own writes are changes too, each with its own snapshot. (How many
    // are kept is the snapshot store's own test.)
    std::vector<std::uint64_t> written;
    for (std::size_t i = 0; i < 3; ++i) {
        ASSERT_TRUE(write(Content().text("write " + std::to_string(i))));
        written.push_back(next_change());
        ASSERT_NE(written.back(), 0u);
    }
    EXPECT_EQ(read_content(written.front()), describe(Content().text("write 0")));
    EXPECT_EQ(read_content(written.back()), describe(Content().text("write 2")));
    EXPECT_EQ(read_content(ids[2]), describe(Content().text("three")));
    EXPECT_EQ(
        read_content(written.back() + 1),
        "error: clipboard snapshot " + std::to_string(written.back() + 1) + " is no longer kept");
}

TEST_F(gtk_clipboard, ReadsAfreshWhileTheMonitorIsOff) {
    EXPECT_FALSE(host_->monitor_running());
    for (const std::string text : {"first", "second"}) {
        ASSERT_TRUE(offer_with_xclip("UTF8_STRING", text));
        const auto snapshot = read();
        ASSERT_TRUE(snapshot);
        EXPECT_EQ((*snapshot)->id, 0u);
        EXPECT_EQ(describe((*snapshot)->content), describe(Content().text(text)));
    }

    start_monitor();
    EXPECT_TRUE(host_->monitor_running());
    // Starting reads the content at hand without reporting it.
    const auto newest = read();
    ASSERT_TRUE(newest);
    EXPECT_NE((*newest)->id, 0u);
    EXPECT_EQ(describe((*newest)->content), describe(Content().text("second")));
    EXPECT_TRUE(host_->start_monitor([](std::uint64_t) { FAIL() << "started twice"; }));
    ASSERT_TRUE(offer_with_xclip("UTF8_STRING", "third"));
    const std::uint64_t third = next_change();
    ASSERT_NE(third, 0u);

    host_->stop_monitor();
    EXPECT_FALSE(host_->monitor_running());
    ASSERT_TRUE(offer_with_xclip("UTF8_STRING", "fourth"));
    const auto fresh = read();
    ASSERT_TRUE(fresh);
    EXPECT_EQ((*fresh)->id, 0u);
    EXPECT_EQ(describe((*fresh)->content), describe(Content().text("fourth")));
    EXPECT_TRUE(no_unseen_change());
    EXPECT_EQ(read_content(third), describe(Content().text("third")));
}

TEST_F(gtk_clipboard, WritesServeTheTargetsOfTheirContent) {
    const std::string png = encoded(tiny_picture().get(), "png");
    ASSERT_FALSE(png.empty());
    struct Written {
        const char* name;
        ClipboardContent content;
        std::vector<std::pair<std::string, std::string>> served;  // target, bytes
        std::vector<std::string> also_offered;
        std::vector<std::string> not_offered;
        ClipboardContent read_back;
    };
    const std::vector<Written> cases{
        {"text",
         Content().text("plain ünï"),
         {{"UTF8_STRING", "plain ünï"},
          {"text/plain;charset=utf-8", "plain ünï"},
          {"STRING", "plain \xFCn\xEF"}},
         {"TEXT", "text/plain"},
         {"text/html", "text/rtf", "image/png", "text/uri-list"},
         Content().text("plain ünï")},
        {"html and text",
         Content().html("<b>hi</b>").text("hi"),
         {{"text/html", "<b>hi</b>"}, {"UTF8_STRING", "hi"}},
         {"STRING", "TEXT", "text/plain;charset=utf-8", "text/plain"},
         {"text/rtf"},
         Content().html("<b>hi</b>").text("hi")},
        {"html",
         Content().html("<p>only</p>"),
         {{"text/html", "<p>only</p>"}},
         {},
         {"UTF8_STRING", "STRING"},
         Content().html("<p>only</p>")},
        {"rtf",
         Content().rtf("{\\rtf1 x}"),
         {{"text/rtf", "{\\rtf1 x}"}, {"application/rtf", "{\\rtf1 x}"}},
         {},
         {"UTF8_STRING", "text/html"},
         Content().rtf("{\\rtf1 x}")},
        {"files",
         Content().files({"/tmp/a b", "/tmp/c"}),
         {{"text/uri-list", "file:///tmp/a%20b\r\nfile:///tmp/c\r\n"},
          {"x-special/gnome-copied-files", "copy\nfile:///tmp/a%20b\nfile:///tmp/c"},
          {"UTF8_STRING", "/tmp/a b\n/tmp/c"}},
         {},
         {"text/html", "image/png"},
         Content().text("/tmp/a b\n/tmp/c").files({"/tmp/a b", "/tmp/c"})},
        {"png",
         Content().png(png),
         {{"image/png", png}},
         {},
         {"UTF8_STRING", "text/html", "text/uri-list"},
         Content().png(png)},
    };
    start_monitor();
    for (const Written& written : cases) {
        SCOPED_TRACE(written.name);
        ASSERT_TRUE(write(written.content));
        const std::uint64_t id = next_change();
        ASSERT_NE(id, 0u);
        EXPECT_EQ(read_content(id), describe(written.read_back));
        const std::vector<std::string> targets = offered_targets();
        for (const auto& [target, bytes] : written.served) {
            EXPECT_EQ(hex(served(target).value_or("(none)")), hex(bytes)) << target;
            EXPECT_NE(std::ranges::find(targets, target), targets.end()) << target;
        }
        for (const std::string& target : written.also_offered) {
            EXPECT_NE(std::ranges::find(targets, target), targets.end()) << target;
        }
        for (const std::string& target : written.not_offered) {
            EXPECT_EQ(std::ranges::find(targets, target), targets.end()) << target;
        }
    }
}

TEST_F(gtk_clipboard, ClearingEmptiesTheClipboardWhoeverHoldsIt) {
    start_monitor();
    for (const bool ours : {true, false}) {
        SCOPED_TRACE(ours ? "held by us" : "held by xclip");
        if (ours) {
            ASSERT_TRUE(write(Content().text("ours")));
        } else {
            ASSERT_TRUE(offer_with_xclip("UTF8_STRING", "theirs"));
        }
        ASSERT_NE(next_change(), 0u);
        ASSERT_TRUE(served("TARGETS"));
        ASSERT_TRUE(write(Content()));
        const std::uint64_t cleared = next_change();
        ASSERT_NE(cleared, 0u);
        EXPECT_EQ(read_content(cleared), describe(Content()));
        EXPECT_FALSE(served("TARGETS"));  // no owner to ask
    }
}

TEST_F(gtk_clipboard, RefusesFilesThatAreNotAbsolutePathsAndKeepsTheClipboard) {
    ASSERT_TRUE(write(Content().text("kept")));
    const Result<> refused = write(Content().files({"/tmp/fine", "relative/x"}));
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().message().find("relative/x"), std::string::npos)
        << refused.error().message();
    EXPECT_EQ(served("UTF8_STRING"), "kept");
}

// A write that waits until another program has read our content, as after a
// paste keystroke; our own reads of it do not count.
TEST_F(gtk_clipboard, AWriteAfterReadWaitsUntilAnotherProgramHasReadOurs) {
    start_monitor();
    ASSERT_TRUE(write(Content().text("pasted")));
    bool answered = false;
    host_->write_after_read(Content().text("restored"), [&](Result<> written) {
        EXPECT_TRUE(written);
        answered = true;
    });
    // The monitor reads our content, and xclip asks only for the targets.
    EXPECT_EQ(read_content(next_change()), describe(Content().text("pasted")));
    ASSERT_TRUE(served("TARGETS"));
    EXPECT_FALSE(answered);

    // Written while xclip takes what it read and ends, long before the wait would end.
    EXPECT_EQ(served("UTF8_STRING"), "pasted");
    EXPECT_TRUE(answered);
    EXPECT_EQ(served("UTF8_STRING"), "restored");
    EXPECT_EQ(read_content(next_change()), describe(Content().text("restored")));
}

TEST_F(gtk_clipboard, AWriteAfterReadDoesNotWaitForOthersContentNorForever) {
    const auto write_after_read = [this](const std::string& text) {
        auto answer = std::make_shared<std::optional<Result<>>>();
        host_->write_after_read(Content().text(text),
                                [answer](Result<> written) { *answer = written; });
        return answer;
    };
    {
        SCOPED_TRACE("another program's content is replaced at once");
        ASSERT_TRUE(offer_with_xclip("UTF8_STRING", "theirs"));
        const auto answer = write_after_read("mine");
        ASSERT_TRUE(answer->has_value());
        EXPECT_TRUE(**answer);
        EXPECT_EQ(served("UTF8_STRING"), "mine");
    }
    {
        SCOPED_TRACE("ours, taken by another program while the write waits");
        start_monitor();
        ASSERT_TRUE(write(Content().text("ours")));
        ASSERT_NE(next_change(), 0u);
        const auto answer = write_after_read("after theirs");
        ASSERT_TRUE(run({"xclip", "-selection", "clipboard", "-t", "UTF8_STRING"}, "theirs"));
        ASSERT_NE(next_change(), 0u);  // xclip's, however much of it could be read
        // Ours was gone with that change: the write follows on the next turns of the loop.
        ASSERT_TRUE(served("TARGETS"));
        ASSERT_TRUE(answer->has_value());
        EXPECT_TRUE(**answer);
        EXPECT_EQ(served("UTF8_STRING"), "after theirs");
        host_->stop_monitor();
    }
    {
        SCOPED_TRACE("ours, never read: the wait ends");
        ASSERT_TRUE(write(Content().text("unread")));
        const auto answer = write_after_read("restored");
        ASSERT_TRUE(served("TARGETS"));
        EXPECT_FALSE(answer->has_value());
        ASSERT_TRUE(pump_until([&] { return answer->has_value(); }));
        EXPECT_TRUE(**answer);
        EXPECT_EQ(served("UTF8_STRING"), "restored");
    }
}

// A terminal pastes PRIMARY: what we wrote is served there too, and a paste
// from there is the read that a restore waits for.
TEST_F(gtk_clipboard, SharedWithPrimaryOurContentIsPastedFromThereToo) {
    const auto primary = [] { return run({"xclip", "-selection", "primary", "-o"}); };
    EXPECT_FALSE(host_->share_with_primary());  // nothing of ours to share
    ASSERT_TRUE(write(Content().text("pasted")));
    ASSERT_TRUE(host_->share_with_primary());
    bool answered = false;
    host_->write_after_read(Content().text("restored"), [&](Result<> written) {
        EXPECT_TRUE(written);
        answered = true;
    });
    EXPECT_EQ(primary(), "pasted");
    EXPECT_TRUE(pump_until([&] { return answered; }));
    EXPECT_EQ(served("UTF8_STRING"), "restored");
    // The older copy stays on PRIMARY, like any selection, and no longer
    // speaks for the clipboard.
    ASSERT_TRUE(write(Content().text("unread")));
    host_->write_after_read(Content().text("later"), [&](Result<>) { answered = false; });
    EXPECT_EQ(primary(), "pasted");
    EXPECT_TRUE(answered);
    EXPECT_EQ(served("UTF8_STRING"), "unread");
    EXPECT_FALSE(answered);
}

TEST_F(gtk_clipboard, AWriteWhileOneWaitsGoesAfterIt) {
    ASSERT_TRUE(write(Content().text("pasted")));
    std::vector<std::string> answered;
    host_->write_after_read(Content().text("waiting"),
                            [&](Result<>) { answered.emplace_back("waiting"); });
    host_->write(Content().text("newer"), [&](Result<>) { answered.emplace_back("newer"); });
    EXPECT_EQ(answered, (std::vector<std::string>{"waiting", "newer"}));
    EXPECT_EQ(served("UTF8_STRING"), "newer");
}

TEST_F(gtk_clipboard, AnAnswerArrivingAfterTheHostIsGoneIsDropped) {
    ASSERT_TRUE(offer_with_xclip("UTF8_STRING", "late"));
    bool answered = false;
    host_->snapshot(std::nullopt, [&](Result<SnapshotPtr>) { answered = true; });
    host_.reset();
    // The loop runs while xclip answers this read, and the host's own.
    EXPECT_EQ(served("UTF8_STRING"), "late");
    EXPECT_FALSE(answered);
}

}  // namespace
