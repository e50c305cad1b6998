#include "shell/os_facts.hpp"

#include <glib.h>
#include <sys/utsname.h>

#include <array>

#include <nlohmann/json.hpp>

#include "common/base64.hpp"
#include "shell/invoke.hpp"

namespace olix::shell {

std::string os_facts_script(bool live_screen) {
    utsname name{};
    const bool known = ::uname(&name) == 0;
    nlohmann::json facts = {{"type", "linux"},
                            {"arch", known ? name.machine : "x86_64"},
                            {"version", known ? name.release : ""}};
    if (live_screen) {
        facts["liveScreen"] = true;
    }
    return "window.__olixOs = " + inline_json(facts) + ";";
}

std::string inline_json(const nlohmann::json& value) {
    std::string text;
    for (const char c : to_json_text(value)) {
        if (c == '<') {
            text += "\\u003c";
        } else {
            text += c;
        }
    }
    return text;
}

std::string script_hash_source(const std::string& script) {
    std::array<guint8, 32> digest{};
    gsize length = digest.size();
    GChecksum* checksum = g_checksum_new(G_CHECKSUM_SHA256);
    g_checksum_update(checksum, reinterpret_cast<const guchar*>(script.data()),
                      static_cast<gssize>(script.size()));
    g_checksum_get_digest(checksum, digest.data(), &length);
    g_checksum_free(checksum);
    const std::string_view bytes(reinterpret_cast<const char*>(digest.data()), length);
    return "'sha256-" + to_base64(bytes) + "'";
}

}  // namespace olix::shell
