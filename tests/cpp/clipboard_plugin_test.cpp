// The clipboard component over the loopback shell's clipboard double: every
// command's answers and refusals, snapshots by number, secret content and the
// call log in process, then the `clipboard` test route over real HTTP.

#include <glib.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/base64.hpp"
#include "http_client.hpp"
#include "shell/app.hpp"
#include "shell/clipboard_plugin.hpp"
#include "shell/headless/doubles.hpp"
#include "shell/snapshot_store.hpp"
#include "shell_harness.hpp"
#include "test_support.hpp"

namespace {

using nlohmann::json;
namespace shell = olix::shell;
using namespace olix::testing_support;

// A real 1×1 PNG.
const std::string png_base64 =
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR4nGP4z8DwHwAFAAH/"
    "iZk9HQAAAABJRU5ErkJggg==";

std::string decoded(const std::string& base64) {
    gsize size = 0;
    guchar* bytes = g_base64_decode(base64.c_str(), &size);
    std::string text(reinterpret_cast<const char*>(bytes), size);
    g_free(bytes);
    return text;
}

json byte_list(const std::string& bytes) {
    json list = json::array();
    for (const char byte : bytes) {
        list.push_back(static_cast<unsigned char>(byte));
    }
    return list;
}

const std::string png = decoded(png_base64);

// What another program copied: every format the page knows.
shell::ClipboardContent everything() {
    shell::ClipboardContent content;
    content.text = "hello";
    content.rtf = "{\\rtf1 hello}";
    content.html = "<b>hello</b>";
    content.png = png;
    content.files = std::vector<std::string>{"/tmp/a b.txt", "/home/u/\xC3\xBC.png"};
    return content;
}

json types(bool text, bool rtf, bool html, bool image, bool files) {
    return {{"text", text}, {"rtf", rtf}, {"html", html}, {"image", image}, {"files", files}};
}

// Commands after "plugin:clipboard|".
using Case = AnswerCase;

class clipboard_plugin : public ::testing::Test {
protected:
    clipboard_plugin()
        : app_(shell::Builder()
                   .plugin(std::make_unique<shell::ClipboardPlugin>())
                   .build(test_context(), std::make_unique<RecordingBackend>())),
          backend_(static_cast<RecordingBackend&>(app_->backend())),
          clipboard_(backend_.clipboard_double) {}
    // Events still queued for the main loop name this application: they go before it does.
    ~clipboard_plugin() override { backend_.sent_events(); }

    json ask(const std::string& command, json args = json::object()) {
        return call(*app_, "plugin:clipboard|" + command, std::move(args));
    }

    void run(const std::vector<Case>& cases) { expect_answers(*app_, cases, "plugin:clipboard|"); }

    // The snapshot numbers the page was told of, in order.
    std::vector<std::uint64_t> reported() {
        std::vector<std::uint64_t> numbers;
        for (const json& event : backend_.sent_events()) {
            EXPECT_EQ(event["event"], shell::clipboard_event);
            numbers.push_back(event["payload"]["snapshot"]);
        }
        return numbers;
    }

    json writes() const {
        json logged = json::array();
        for (const json& entry : backend_.calls.entries()) {
            if (entry["call"] == "clipboard.write") {
                logged.push_back(entry["args"]);
            }
        }
        return logged;
    }

    TempHome home_;
    std::unique_ptr<shell::App> app_;
    RecordingBackend& backend_;
    shell::headless::ClipboardDouble& clipboard_;
};

TEST_F(clipboard_plugin, EveryCommandAnswersPerTheContract) {
    clipboard_.set(everything(), false);
    const json files = {"/tmp/a b.txt", "/home/u/\xC3\xBC.png"};
    const json uris = {"file:///tmp/a%20b.txt", "file:///home/u/%C3%BC.png"};
    run({
        // Read afresh while no monitor runs.
        {"is_monitor_running", json::object(), false},
        {"has_text", json::object(), true},
        {"has_rtf", json::object(), true},
        {"has_html", json::object(), true},
        {"has_image", json::object(), true},
        {"has_files", json::object(), true},
        {"available_types", json::object(), types(true, true, true, true, true)},
        {"read_text", json::object(), "hello"},
        {"read_rtf", json::object(), "{\\rtf1 hello}"},
        {"read_html", json::object(), "<b>hello</b>"},
        {"read_image_base64", json::object(), png_base64},
        {"read_image_binary", json::object(), byte_list(png)},
        {"read_files", json::object(), files},
        {"read_files_uris", json::object(), uris},
        {"read_text", {{"snapshot", 1}}, nullptr, "clipboard snapshot 1 is no longer kept"},
        // The monitor: starting takes the current content as snapshot 1.
        {"start_monitor", json::object(), nullptr},
        {"start_monitor", json::object(), nullptr},
        {"is_monitor_running", json::object(), true},
        {"read_files_uris", {{"snapshot", 1}}, uris},
        // Each write answers once the clipboard holds it.
        {"write_text", {{"text", "plain"}}, nullptr},
        {"read_text", json::object(), "plain"},
        {"write_html", {{"html", "<i>h</i>"}}, nullptr},
        {"read_html", json::object(), "<i>h</i>"},
        {"write_html_and_text", {{"html", "<p>x</p>"}, {"text", "x"}}, nullptr},
        {"available_types", json::object(), types(true, false, true, false, false)},
        {"write_rtf", {{"rtf", "{\\rtf1 r}"}}, nullptr},
        {"read_rtf", json::object(), "{\\rtf1 r}"},
        {"write_files", {{"files", {"/x/one", "/x/t w o"}}}, nullptr},
        {"read_files_uris", json::object(), {"file:///x/one", "file:///x/t%20w%20o"}},
        {"write_files_uris",
         {{"uris", {"file:///tmp/a%20b.txt", "file://localhost/etc/hosts"}}},
         nullptr},
        {"read_files", json::object(), {"/tmp/a b.txt", "/etc/hosts"}},
        {"write_image_base64", {{"base64", png_base64}}, nullptr},
        {"read_image_binary", json::object(), byte_list(png)},
        {"write_image_binary", {{"bytes", byte_list(png)}}, nullptr},
        {"read_image_base64", json::object(), png_base64},
        {"clear", json::object(), nullptr},
        // An empty clipboard: every query says no, every read is refused.
        {"available_types", json::object(), types(false, false, false, false, false)},
        {"has_text", json::object(), false},
        {"has_rtf", json::object(), false},
        {"has_html", json::object(), false},
        {"has_image", json::object(), false},
        {"has_files", json::object(), false},
        {"read_text", json::object(), nullptr, "the clipboard holds no text"},
        {"read_rtf", json::object(), nullptr, "the clipboard holds no RTF"},
        {"read_html", json::object(), nullptr, "the clipboard holds no HTML"},
        {"read_image_base64", json::object(), nullptr, "the clipboard holds no image"},
        {"read_image_binary", json::object(), nullptr, "the clipboard holds no image"},
        {"read_files", json::object(), nullptr, "the clipboard holds no files"},
        {"read_files_uris", json::object(), nullptr, "the clipboard holds no files"},
        {"stop_monitor", json::object(), nullptr},
        {"is_monitor_running", json::object(), false},
    });
}

TEST_F(clipboard_plugin, SnapshotNumbersServeTheContentOfTheirOwnChange) {
    clipboard_.set(everything(), false);
    ASSERT_EQ(ask("start_monitor"), json({{"ok", nullptr}}));
    shell::ClipboardContent other;
    other.text = "from another program";
    clipboard_.set(other, false);                                               // 2
    ASSERT_EQ(ask("write_text", {{"text", "ours"}}), json({{"ok", nullptr}}));  // 3
    shell::ClipboardContent image;
    image.png = png;
    clipboard_.set(image, false);  // 4

    EXPECT_EQ(reported(), (std::vector<std::uint64_t>{2, 3, 4}));
    run({
        {"read_text", {{"snapshot", 1}}, "hello"},
        {"has_html", {{"snapshot", 1}}, true},
        {"read_text", {{"snapshot", 2}}, "from another program"},
        {"has_html", {{"snapshot", 2}}, false},
        {"read_text", {{"snapshot", 3}}, "ours"},
        {"read_text", {{"snapshot", 4}}, nullptr, "the clipboard holds no text"},
        {"read_image_base64", {{"snapshot", 4}}, png_base64},
        {"read_image_base64", json::object(), png_base64},  // the newest
        {"available_types", {{"snapshot", 2}}, types(true, false, false, false, false)},
    });
}

TEST_F(clipboard_plugin, AnImageIsReadInPiecesThatJoinIntoItsBase64) {
    // 1,000 bytes: 1,336 characters of base64, ending in padding.
    std::string bytes = png;
    for (int i = 0; bytes.size() < 1000; ++i) {
        bytes.push_back(static_cast<char>(i * 37));
    }
    shell::ClipboardContent image;
    image.png = bytes;
    clipboard_.set(image, false);
    const std::string whole = olix::to_base64(bytes);
    ASSERT_EQ(whole.size(), 1336u);
    for (const std::uint64_t length : {4u, 400u, 1336u, 4096u}) {
        std::string joined;
        for (std::uint64_t offset = 0;; offset += length) {
            const json answer = ask("read_image_base64", {{"offset", offset}, {"length", length}});
            ASSERT_TRUE(answer.contains("ok")) << answer;
            const std::string piece = answer["ok"];
            joined += piece;
            if (piece.size() < length) {
                break;
            }
        }
        EXPECT_EQ(joined, whole) << "pieces of " << length;
    }
    run({
        {"read_image_base64", {{"offset", 1332}}, whole.substr(1332)},
        {"read_image_base64", {{"offset", 4000}, {"length", 8}}, ""},
        {"read_image_base64",
         {{"offset", 2}},
         nullptr,
         "invalid argument `offset` for command `plugin:clipboard|read_image_base64`: expected a "
         "multiple of 4"},
        {"read_image_base64",
         {{"length", 0}},
         nullptr,
         "invalid argument `length` for command `plugin:clipboard|read_image_base64`: expected a "
         "positive multiple of 4"},
    });
}

TEST_F(clipboard_plugin, OnlyTheNewestSnapshotsAreKept) {
    ASSERT_EQ(ask("start_monitor"), json({{"ok", nullptr}}));  // 1, empty
    constexpr int last = shell::SnapshotStore::max_snapshots + 7;
    for (int i = 2; i <= last; ++i) {
        ASSERT_EQ(ask("write_text", {{"text", "t" + std::to_string(i)}}), json({{"ok", nullptr}}));
    }
    const auto text = [](int n) { return "t" + std::to_string(n); };
    const auto gone = [](int n) {
        return "clipboard snapshot " + std::to_string(n) + " is no longer kept";
    };
    run({
        {"read_text", {{"snapshot", 7}}, nullptr, gone(7)},
        {"has_text", {{"snapshot", 1}}, nullptr, gone(1)},
        {"read_text", {{"snapshot", 8}}, text(8)},
        {"read_text", {{"snapshot", last}}, text(last)},
        {"read_text", {{"snapshot", last + 1}}, nullptr, gone(last + 1)},
        {"read_text", {{"snapshot", 0}}, nullptr, gone(0)},
        {"read_text", json::object(), text(last)},
    });
    EXPECT_EQ(reported().size(), static_cast<std::size_t>(last - 1));
}

// Large images are let go by their bytes, long before the count is reached.
TEST(snapshot_store, KeepsTheNewestWithinItsByteBudget) {
    shell::SnapshotStore store;
    const auto image = [](std::uint64_t id, std::size_t bytes) {
        shell::ClipboardContent content;
        content.png = std::string(bytes, 'x');
        return std::make_shared<const shell::ClipboardSnapshot>(
            shell::ClipboardSnapshot{id, std::move(content)});
    };
    const std::size_t quarter = shell::SnapshotStore::max_bytes / 4;
    for (std::uint64_t id = 1; id <= 6; ++id) {
        store.add(image(id, quarter));
    }
    EXPECT_FALSE(store.find(2));
    EXPECT_TRUE(store.find(3));
    EXPECT_TRUE(store.find(6));
    // One larger than the whole budget is still the newest and kept, alone.
    store.add(image(7, shell::SnapshotStore::max_bytes + 1));
    EXPECT_FALSE(store.find(6));
    ASSERT_TRUE(store.find(7));
    EXPECT_EQ((*store.find(7))->id, 7u);
}

TEST_F(clipboard_plugin, SecretContentIsNeverServedNorReported) {
    shell::ClipboardContent secret;
    secret.text = "hunter2";
    secret.html = "<b>hunter2</b>";
    shell::ClipboardContent visible;
    visible.text = "visible";

    // Without the monitor, a fresh read sees nothing.
    clipboard_.set(secret, true);
    const std::vector<Case> nothing{
        {"available_types", json::object(), types(false, false, false, false, false)},
        {"has_text", json::object(), false},
        {"has_html", json::object(), false},
        {"read_text", json::object(), nullptr, "the clipboard holds no text"},
        {"read_html", json::object(), nullptr, "the clipboard holds no HTML"},
    };
    run(nothing);
    // Started over a secret: the newest is empty and takes no number.
    ASSERT_EQ(ask("start_monitor"), json({{"ok", nullptr}}));
    run(nothing);
    clipboard_.set(visible, false);  // 1
    clipboard_.set(secret, true);    // no change
    run(nothing);
    run({{"read_text", {{"snapshot", 1}}, "visible"},
         {"read_text", {{"snapshot", 2}}, nullptr, "clipboard snapshot 2 is no longer kept"}});
    clipboard_.set(visible, false);  // 2

    EXPECT_EQ(reported(), (std::vector<std::uint64_t>{1, 2}));
    EXPECT_EQ(ask("read_text"), json({{"ok", "visible"}}));
}

TEST_F(clipboard_plugin, WritesReplaceTheClipboardAreLoggedAndReported) {
    clipboard_.set(everything(), false);
    ASSERT_EQ(ask("start_monitor"), json({{"ok", nullptr}}));
    struct Write {
        std::string command;
        json args;
        json logged;     // the call log's args
        json available;  // what the clipboard holds afterwards
    };
    const std::vector<Write> cases{
        {"write_text", {{"text", "t"}}, {{"text", "t"}}, types(true, false, false, false, false)},
        {"write_html",
         {{"html", "<b>h</b>"}},
         {{"html", "<b>h</b>"}},
         types(false, false, true, false, false)},
        {"write_html_and_text",
         {{"html", "<b>h</b>"}, {"text", "h"}},
         {{"html", "<b>h</b>"}, {"text", "h"}},
         types(true, false, true, false, false)},
        {"write_rtf",
         {{"rtf", "{\\rtf1 r}"}},
         {{"rtf", "{\\rtf1 r}"}},
         types(false, true, false, false, false)},
        {"write_files",
         {{"files", {"/a", "/b"}}},
         {{"files", {"/a", "/b"}}},
         types(false, false, false, false, true)},
        {"write_files_uris",
         {{"uris", {"file:///c%20d"}}},
         {{"files", {"/c d"}}},
         types(false, false, false, false, true)},
        {"write_image_base64",
         {{"base64", png_base64}},
         {{"image", png_base64}},
         types(false, false, false, true, false)},
        {"write_image_binary",
         {{"bytes", byte_list(png)}},
         {{"image", png_base64}},
         types(false, false, false, true, false)},
        {"write_rtf",
         {{"rtf", "{\\rtf1 r}"}, {"text", "r"}},
         {{"rtf", "{\\rtf1 r}"}, {"text", "r"}},
         types(true, true, false, false, false)},
        {"clear", json::object(), json::object(), types(false, false, false, false, false)},
    };
    json logged = json::array();
    for (const Write& write : cases) {
        clipboard_.set(everything(), false);  // each write starts from a full clipboard
        EXPECT_EQ(ask(write.command, write.args), json({{"ok", nullptr}})) << write.command;
        EXPECT_EQ(ask("available_types"), json({{"ok", write.available}})) << write.command;
        logged.push_back(write.logged);
    }
    EXPECT_EQ(writes(), logged);
    EXPECT_EQ(backend_.calls.entries()[0],
              json({{"call", "clipboard.start_monitor"}, {"args", json::object()}}));
    // Snapshot 1 at start, then each set and each write is one change.
    std::vector<std::uint64_t> expected;
    for (std::uint64_t n = 2; n <= 1 + 2 * cases.size(); ++n) {
        expected.push_back(n);
    }
    EXPECT_EQ(reported(), expected);
    EXPECT_EQ(ask("read_files", {{"snapshot", 13}}), json({{"ok", {"/c d"}}}));
}

// After a paste keystroke the target reads the clipboard later; a restore
// asked for with afterRead must not replace what it is about to read.
TEST_F(clipboard_plugin, AWriteAfterReadWaitsUntilOurLastWriteHasBeenRead) {
    const auto restore = [this](const std::string& text) {
        auto answer = std::make_shared<json>();
        app_->handle(shell::Invoke{"plugin:clipboard|write_text",
                                   {{"text", text}, {"afterRead", true}},
                                   false,
                                   "main",
                                   shell::Responder([answer](shell::Answer given) {
                                       *answer = json::parse(given.envelope());
                                   })});
        return answer;
    };
    ASSERT_EQ(ask("write_text", {{"text", "transcript"}}), json({{"ok", nullptr}}));
    const auto first = restore("saved");
    EXPECT_TRUE(first->is_null()) << "answered before the paste was read";
    EXPECT_EQ(ask("read_text"), json({{"ok", "transcript"}}));
    clipboard_.mark_read();
    EXPECT_EQ(*first, json({{"ok", nullptr}}));
    EXPECT_EQ(ask("read_text"), json({{"ok", "saved"}}));

    // What another program put there is replaced at once.
    shell::ClipboardContent theirs;
    theirs.text = "theirs";
    clipboard_.set(theirs, false);
    EXPECT_EQ(*restore("mine"), json({{"ok", nullptr}}));

    // Nobody reads: the write still happens, once the wait is over.
    const auto unread = restore("late");
    EXPECT_TRUE(unread->is_null());
    while (unread->is_null()) {
        g_main_context_iteration(nullptr, TRUE);
    }
    EXPECT_EQ(*unread, json({{"ok", nullptr}}));
    EXPECT_EQ(ask("read_text"), json({{"ok", "late"}}));
    EXPECT_EQ(ask("write_text", {{"text", "x"}, {"afterRead", "yes"}}).value("err", ""),
              "invalid argument `afterRead` for command `plugin:clipboard|write_text`: expected "
              "a boolean, found a text");
}

TEST_F(clipboard_plugin, BadArgumentsAreRefusedAndChangeNothing) {
    clipboard_.set(everything(), false);
    ASSERT_EQ(ask("start_monitor"), json({{"ok", nullptr}}));
    const std::string gif = decoded("R0lGODlhAQABAA==");
    json too_big = byte_list(png);
    too_big[3] = 256;
    run({
        {"write_text", json::object(), nullptr,
         "invalid argument `text` for command `plugin:clipboard|write_text`: missing required "
         "key"},
        {"write_text",
         {{"text", 5}},
         nullptr,
         "invalid argument `text` for command `plugin:clipboard|write_text`: expected a text"},
        {"write_html", {{"text", "x"}}, nullptr, "`html`"},
        {"write_html_and_text", {{"html", "<b>x</b>"}}, nullptr, "`text`"},
        {"write_rtf", {{"rtf", {"x"}}}, nullptr, "`rtf`"},
        {"write_files", {{"files", "/a"}}, nullptr, "`files`"},
        {"write_files", {{"files", {"/a", "relative/b"}}}, nullptr, "`files`"},
        {"write_files", {{"files", {""}}}, nullptr, "`files`"},
        {"write_files_uris", {{"uris", {"https://example.com/a"}}}, nullptr, "`uris`"},
        {"write_files_uris", {{"uris", {"file://elsewhere/a"}}}, nullptr, "`uris`"},
        {"write_files_uris", {{"uris", {"/not/a/uri"}}}, nullptr, "`uris`"},
        {"write_image_base64", json::object(), nullptr, "`base64`"},
        {"write_image_base64", {{"base64", "R0lGODlhAQABAA=="}}, nullptr, "the image is not a PNG"},
        {"write_image_base64", {{"base64", ""}}, nullptr, "the image is not a PNG"},
        {"write_image_binary", {{"bytes", byte_list(gif)}}, nullptr, "the image is not a PNG"},
        {"write_image_binary",
         {{"bytes", byte_list(png.substr(0, 7))}},
         nullptr,
         "the image is not a PNG"},
        {"write_image_binary", {{"bytes", too_big}}, nullptr, "`bytes`"},
        {"write_image_binary", {{"bytes", {137, -1}}}, nullptr, "`bytes`"},
        {"write_image_binary", {{"bytes", {137, 1.5}}}, nullptr, "`bytes`"},
        {"write_image_binary", {{"bytes", png_base64}}, nullptr, "`bytes`"},
        {"write_image_binary", json::object(), nullptr, "`bytes`"},
        {"read_text", {{"snapshot", "1"}}, nullptr, "`snapshot`"},
        {"read_text", {{"snapshot", -1}}, nullptr, "`snapshot`"},
        {"has_files", {{"snapshot", 1.5}}, nullptr, "`snapshot`"},
        {"read_text", json::array(), nullptr, "expected a JSON object"},
        {"write_text", json::array({"x"}), nullptr, "expected a JSON object"},
    });
    EXPECT_EQ(writes(), json::array());
    EXPECT_TRUE(reported().empty());
    EXPECT_EQ(ask("available_types"), json({{"ok", types(true, true, true, true, true)}}));
    EXPECT_EQ(ask("read_text"), json({{"ok", "hello"}}));
}

TEST_F(clipboard_plugin, EveryCommandIsRefusedWithoutAClipboard) {
    const auto bare = shell::Builder()
                          .plugin(std::make_unique<shell::ClipboardPlugin>())
                          .build(test_context(), std::make_unique<NullBackend>());
    for (const char* command : {"available_types",
                                "clear",
                                "has_files",
                                "has_html",
                                "has_image",
                                "has_rtf",
                                "has_text",
                                "is_monitor_running",
                                "read_files",
                                "read_files_uris",
                                "read_html",
                                "read_image_base64",
                                "read_image_binary",
                                "read_rtf",
                                "read_text",
                                "start_monitor",
                                "stop_monitor",
                                "write_files",
                                "write_files_uris",
                                "write_html",
                                "write_html_and_text",
                                "write_image_base64",
                                "write_image_binary",
                                "write_rtf",
                                "write_text"}) {
        EXPECT_EQ(call(*bare, std::string("plugin:clipboard|") + command, json::object()),
                  json({{"err", "the clipboard is not available here"}}))
            << command;
    }
}

// ---- over HTTP ------------------------------------------------------------

TEST_F(clipboard_plugin, TestRouteSetsTheClipboardAndRefusesBadBodies) {
    json answers = json::object();
    std::string events;
    const auto code =
        run_headless(plugins<shell::ClipboardPlugin>(), [&](const Endpoint& endpoint) {
            const auto ipc = [&](const std::string& command, const json& args) {
                return json::parse(call(endpoint, "plugin:clipboard|" + command, args.dump()).body,
                                   nullptr, false);
            };
            const auto set = [&](const json& body) {
                return json::parse(control(endpoint, "clipboard", body).body, nullptr, false);
            };
            answers["start"] = ipc("start_monitor", json::object());  // 1, empty
            StreamReader reader{
                "", "\"snapshot\":3", [&] {
                    answers["first"] = set({{"text", "one"},
                                            {"html", "<b>one</b>"},
                                            {"rtf", nullptr},
                                            {"image", png_base64},
                                            {"files", {"/tmp/one"}}});  // 2
                    for (const json& body :
                         {json({{"text", 5}}), json({{"html", {"x"}}}), json({{"rtf", true}}),
                          json({{"image", "R0lGODlhAQABAA=="}}), json({{"image", 1}}),
                          json({{"files", "/tmp/x"}}), json({{"files", {"relative"}}}),
                          json({{"text", "two"}, {"hint", 1}}), json({{"texts", "two"}}),
                          json::array({"text"})}) {
                        answers["bad"].push_back(
                            {{"body", body},
                             {"answer", set(body)},
                             {"after", ipc("available_types", json::object())}});
                    }
                    answers["secret"] = set({{"text", "hunter2"}, {"hint", "secret"}});
                    answers["secret_types"] = ipc("available_types", json::object());
                    answers["secret_text"] = ipc("read_text", json::object());
                    answers["kept"] = ipc("read_html", {{"snapshot", 2}});
                    answers["second"] = set({{"text", "two"}, {"hint", "not secret"}});  // 3
                }};
            read_events(endpoint, reader);
            events = reader.text;
            answers["newest"] = ipc("available_types", json::object());
            answers["first_files"] = ipc("read_files", {{"snapshot", 2}});
            answers["calls"] = json::parse(control(endpoint, "calls", json::object()).body);
        });
    ASSERT_TRUE(code) << code.error().message();

    EXPECT_EQ(answers["start"], json({{"ok", nullptr}}));
    EXPECT_EQ(answers["first"], json({{"ok", nullptr}}));
    const std::vector<std::string> named{"text",  "html",  "rtf",  "image", "image",
                                         "files", "files", "hint", "texts", "object"};
    ASSERT_EQ(answers["bad"].size(), named.size());
    for (std::size_t i = 0; i < named.size(); ++i) {
        const json& bad = answers["bad"][i];
        const std::string error = bad["answer"].value("err", "");
        // A body that is not an object is refused by the server before the route sees it.
        EXPECT_TRUE(error.starts_with(named[i] == "object"
                                          ? "test control clipboard: the body is not a JSON "
                                          : "clipboard: "))
            << bad.dump();
        EXPECT_NE(error.find(named[i]), std::string::npos) << bad.dump();
        EXPECT_EQ(bad["after"], json({{"ok", types(true, false, true, true, true)}})) << bad.dump();
    }
    EXPECT_EQ(answers["secret"], json({{"ok", nullptr}}));
    EXPECT_EQ(answers["secret_types"], json({{"ok", types(false, false, false, false, false)}}));
    EXPECT_EQ(answers["secret_text"], json({{"err", "the clipboard holds no text"}}));
    EXPECT_EQ(answers["kept"], json({{"ok", "<b>one</b>"}}));
    EXPECT_EQ(answers["second"], json({{"ok", nullptr}}));
    EXPECT_EQ(answers["newest"], json({{"ok", types(true, false, false, false, false)}}));
    EXPECT_EQ(answers["first_files"], json({{"ok", {"/tmp/one"}}}));

    // One event per change that was read, none for the bad bodies or the secret.
    std::vector<std::string> reported;
    const std::string prefix = "data: {\"event\":\"olix://clipboard\",\"payload\":";
    for (auto at = events.find(prefix); at != std::string::npos; at = events.find(prefix, at + 1)) {
        const std::size_t start = at + prefix.size();
        reported.push_back(events.substr(start, events.find('}', start) + 1 - start));
    }
    EXPECT_EQ(reported, (std::vector<std::string>{"{\"snapshot\":2}", "{\"snapshot\":3}"}))
        << events;
    EXPECT_EQ(events.find("hunter2"), std::string::npos);
    // The route is another program's copy, not the page's: only start_monitor is logged.
    EXPECT_EQ(answers["calls"],
              json({{"ok", {{{"call", "clipboard.start_monitor"}, {"args", json::object()}}}}}));
}

}  // namespace
