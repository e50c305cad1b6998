#pragma once
// A history as a year of real use leaves it, for the query benchmarks: mostly
// sentences and lines of code of a few words to a few hundred, some links,
// file paths, colours and small images, from a few dozen applications of
// which a handful give most entries; a few bookmarks and repeats; now and
// then a letter outside ASCII. The same seed gives the same history.

#include <sqlite3.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>

#include "history_schema.hpp"

namespace olix::bench {

class HistoryGenerator {
public:
    explicit HistoryGenerator(unsigned seed = 17) : random_(seed) {}

    struct Entry {
        std::string type;
        std::string text;
        std::string addition;
        std::string application;
        int tag = 0;
        int updates = 0;
    };

    Entry next(int number) {
        Entry entry;
        entry.application = application();
        const int kind = below(100);
        if (kind < 70) {
            entry.type = "T";
            entry.text = below(4) == 0 ? code_line() : sentence(number);
        } else if (kind < 80) {
            entry.type = "H";
            entry.text = sentence(number);
            entry.addition = "<p>" + entry.text + "</p>";
        } else if (kind < 83) {
            entry.type = "R";
            entry.text = sentence(number);
            entry.addition = "{\\rtf1\\ansi " + entry.text + "}";
        } else if (kind < 91) {
            entry.type = "L";
            entry.text = link(number);
            entry.addition = R"({"title":")" + words(3 + below(6)) + R"("})";
        } else if (kind < 95) {
            entry.type = "F";
            entry.text = path(number);
        } else if (kind < 98) {
            entry.type = "I";
            entry.addition = std::string(200 + below(2000), 'A') + std::to_string(number);
        } else {
            entry.type = "C";
            char colour[8];
            std::snprintf(colour, sizeof colour, "#%06x", below(0x1000000));
            entry.text = colour;
        }
        const int tagged = below(1000);
        entry.tag = tagged < 20 ? 1 : tagged < 30 ? 2 : tagged < 40 ? 3 : 0;
        entry.updates = below(10) == 0 ? 1 + below(5) : 0;
        return entry;
    }

private:
    int below(int bound) { return std::uniform_int_distribution<int>(0, bound - 1)(random_); }

    // Zipf-like: the first few names give most of the entries.
    std::string application() {
        static constexpr std::array<std::string_view, 40> names = {
            "firefox",
            "code",
            "gnome-terminal-server",
            "Slack",
            "thunderbird",
            "chromium",
            "org.gnome.Nautilus",
            "libreoffice-writer",
            "jetbrains-idea",
            "evince",
            "gedit",
            "telegram-desktop",
            "signal",
            "gimp",
            "inkscape",
            "obsidian",
            "zoom",
            "discord",
            "keepassxc",
            "",
            "libreoffice-calc",
            "kate",
            "konsole",
            "xterm",
            "O'Reilly Reader",
            "Évolution",
            "spotify",
            "vlc",
            "blender",
            "krita",
            "dbeaver",
            "postman",
            "filezilla",
            "transmission",
            "calibre",
            "anki",
            "zotero",
            "Заметки",
            "okular",
            "emacs",
        };
        double pick = std::uniform_real_distribution<double>(0, 1)(random_);
        for (const auto name : names) {
            if (pick < 0.3) {
                return std::string(name);
            }
            pick = (pick - 0.3) / 0.7;
        }
        return std::string(names.back());
    }

    std::string_view word() {
        static constexpr std::array<std::string_view, 120> list = {
            "the",      "of",       "and",        "to",       "in",       "is",         "you",
            "that",     "it",       "for",        "was",      "on",       "are",        "with",
            "as",       "be",       "at",         "have",     "this",     "from",       "or",
            "by",       "not",      "but",        "what",     "all",      "were",       "when",
            "we",       "there",    "can",        "an",       "your",     "which",      "their",
            "said",     "if",       "do",         "will",     "each",     "about",      "how",
            "up",       "out",      "them",       "then",     "she",      "many",       "some",
            "so",       "these",    "would",      "other",    "into",     "has",        "more",
            "her",      "two",      "like",       "him",      "see",      "time",       "could",
            "no",       "make",     "than",       "first",    "been",     "its",        "who",
            "now",      "people",   "my",         "made",     "over",     "did",        "down",
            "only",     "way",      "find",       "use",      "may",      "water",      "long",
            "little",   "very",     "after",      "words",    "called",   "just",       "meeting",
            "invoice",  "password", "address",    "Tuesday",  "project",  "release",    "budget",
            "schedule", "customer", "report",     "deadline", "Straße",   "café",       "naïve",
            "Größe",    "привет",   "日本語",     "O'Neil",   "50%",      "snake_case", "e-mail",
            "TODO",     "Q3",       "kubernetes", "deploy",   "refactor", "merge",      "branch",
            "review",
        };
        return list[static_cast<std::size_t>(below(static_cast<int>(list.size())))];
    }

    std::string words(int count) {
        std::string text;
        for (int i = 0; i < count; ++i) {
            if (i > 0) {
                text += below(12) == 0 ? "\n" : " ";
            }
            text += word();
        }
        return text;
    }

    // Mostly a line or two, now and then a paragraph or a page.
    std::string sentence(int number) {
        const int length = below(10) == 0 ? 40 + below(400) : 3 + below(25);
        std::string text = words(length);
        if (below(3) == 0) {
            text += " " + std::to_string(number);
        }
        return text;
    }

    std::string code_line() {
        static constexpr std::array<std::string_view, 8> forms = {
            "const {} = await fetch(\"/api/{}\");",
            "git commit -m \"{} {}\"",
            "SELECT * FROM {} WHERE {} = 'x';",
            "if ({} && !{}) {{ return; }}",
            "docker run --rm -it {}:{}",
            "ssh {}@{}.example.org",
            "std::vector<{}> {};",
            "export {}_PATH=/opt/{}",
        };
        std::string line(forms[static_cast<std::size_t>(below(static_cast<int>(forms.size())))]);
        for (std::size_t at = line.find("{}"); at != std::string::npos; at = line.find("{}")) {
            line.replace(at, 2, std::string(word()) + std::to_string(below(1000)));
        }
        for (std::size_t at = line.find("{{"); at != std::string::npos; at = line.find("{{")) {
            line.replace(at, 2, "{");
        }
        for (std::size_t at = line.find("}}"); at != std::string::npos; at = line.find("}}")) {
            line.replace(at, 2, "}");
        }
        return line;
    }

    std::string link(int number) {
        static constexpr std::array<std::string_view, 6> hosts = {
            "github.com",           "en.wikipedia.org", "docs.python.org",
            "news.ycombinator.com", "www.youtube.com",  "stackoverflow.com",
        };
        return "https://" +
               std::string(hosts[static_cast<std::size_t>(below(static_cast<int>(hosts.size())))]) +
               "/" + std::string(word()) + "/" + std::to_string(number);
    }

    std::string path(int number) {
        std::string text = "/home/me/" + std::string(word()) + "/" + std::string(word()) +
                           std::to_string(number) + (below(2) == 0 ? ".pdf" : ".txt");
        if (below(5) == 0) {
            text += "\n/home/me/Pictures/IMG_" + std::to_string(number) + ".jpg";
        }
        return text;
    }

    std::mt19937 random_;
};

// The page's table and indexes, `rows` generated entries a few seconds apart
// with the text index added after them (as a file that grew through the
// page), then the rest of the page's schema, as at the next start.
inline void fill_history(const std::filesystem::path& file, int rows) {
    sqlite3* db = open_with_table(file);
    check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db, "begin");
    sqlite3_stmt* insert = nullptr;
    check(
        sqlite3_prepare_v2(db,
                           "INSERT INTO olix (type, text, addition, application, device, tag, "
                           "updates, updated_at) VALUES (?1, ?2, ?3, ?4, 'L', ?5, ?6, "
                           "strftime('%Y-%m-%d %H:%M:%f', '2025-01-01', '+' || ?7 || ' seconds'))",
                           -1, &insert, nullptr),
        db, "prepare");
    HistoryGenerator generator;
    double seconds = 0;
    for (int i = 0; i < rows; ++i) {
        const auto entry = generator.next(i);
        sqlite3_bind_text(insert, 1, entry.type.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 2, entry.text.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 3, entry.addition.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 4, entry.application.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(insert, 5, entry.tag);
        sqlite3_bind_int(insert, 6, entry.updates);
        seconds += 1.0 + (i % 97) * 0.37;
        sqlite3_bind_double(insert, 7, seconds);
        check(sqlite3_step(insert), db, "insert");
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db, "commit");
    check(sqlite3_exec(db, page::text_index, nullptr, nullptr, nullptr), db, "text index");
    for (const char* statement : page::after_rows) {
        check(sqlite3_exec(db, statement, nullptr, nullptr, nullptr), db, statement);
    }
    sqlite3_close(db);
}

}  // namespace olix::bench
