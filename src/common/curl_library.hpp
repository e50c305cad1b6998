#pragma once
// libcurl, loaded while transfers run. It and the TLS and directory
// libraries it brings (GnuTLS through its LDAP and RTMP support, SSH, SASL)
// hold 2–3 MB; most runs need them for one update check an hour, so they
// are loaded by the first transfer that runs and unloaded after the last.
// OpenSSL cannot be unloaded and stays once a transfer has used it.

#include <curl/curl.h>

#include <memory>

namespace olix::https {

struct CurlLibrary {
    decltype(&::curl_easy_init) easy_init = nullptr;
    decltype(&::curl_easy_cleanup) easy_cleanup = nullptr;
    decltype(&::curl_easy_setopt) easy_setopt = nullptr;
    decltype(&::curl_easy_perform) easy_perform = nullptr;
    decltype(&::curl_easy_getinfo) easy_getinfo = nullptr;
    decltype(&::curl_easy_strerror) easy_strerror = nullptr;

    // The loaded and started library, shared by the transfers that run;
    // empty when it cannot be loaded or started. Any thread.
    static std::shared_ptr<const CurlLibrary> acquire();
};

}  // namespace olix::https
