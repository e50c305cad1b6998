#pragma once
// The Content-Security-Policy that every page response carries, in both
// shells: only our own files run as script, nothing injected.

#include <string>
#include <vector>

namespace olix::shell {

// script_hashes: source expressions beside 'self', as "'sha256-<base64>'";
// connect_origin: one more origin the page may fetch from (the link-metadata
// service), or empty.
std::string content_security_policy(const std::vector<std::string>& script_hashes,
                                    const std::string& connect_origin = {});

}  // namespace olix::shell
