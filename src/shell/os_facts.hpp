#pragma once
// The facts about the system that the page reads before its own script runs:
// `window.__olixOs = {type, arch, version}`, and `liveScreen: true` when the
// command line asks for the live speech-translation screen, which the page
// otherwise shows on a phone only. The desktop shell injects the
// script at document start; the loopback shell writes it inline into
// index.html and allows it by its hash.

#include <string>

#include <nlohmann/json.hpp>

namespace olix::shell {

// "window.__olixOs = {…};" with the kernel's architecture and release.
std::string os_facts_script(bool live_screen = false);

// `value` as JSON text that is safe inline in HTML: no "<" can close the <script>.
std::string inline_json(const nlohmann::json& value);

// The policy source that allows `script` inline: "'sha256-<base64>'".
std::string script_hash_source(const std::string& script);

}  // namespace olix::shell
