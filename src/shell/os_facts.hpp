#pragma once
// The facts about the system that the page reads before its own script runs:
// `window.__olixOs = {type, arch, version}`. The desktop shell injects the
// script at document start; the loopback shell writes it inline into
// index.html and allows it by its hash.

#include <string>

namespace olix::shell {

// "window.__olixOs = {…};" with the kernel's architecture and release.
std::string os_facts_script();

// The policy source that allows `script` inline: "'sha256-<base64>'".
std::string script_hash_source(const std::string& script);

}  // namespace olix::shell
