#include "shell/csp.hpp"

namespace olix::shell {

std::string content_security_policy(const std::vector<std::string>& script_hashes,
                                    const std::string& connect_origin) {
    std::string scripts = "script-src 'self'";
    for (const std::string& hash : script_hashes) {
        scripts += ' ';
        scripts += hash;
    }
    const std::string connect =
        connect_origin.empty() ? "connect-src 'self'" : "connect-src 'self' " + connect_origin;
    // Link previews show images from anywhere over https; everything else is ours.
    return "default-src 'self'; " + scripts +
           "; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob: https:; "
           "media-src 'self' data: blob:; " +
           connect +
           "; object-src 'none'; "
           "base-uri 'none'; form-action 'none'; frame-ancestors 'none'";
}

}  // namespace olix::shell
