// libcurl, loaded on first use with dlopen rather than linked, so that the commands that
// never fetch a URL do not pay for loading it and its dependencies at start-up.
#pragma once

#include <curl/curl.h>

#include <string>

namespace qx {

inline constexpr char kCurlLibraryName[] = "libcurl.so.4";

// The libcurl entry points the tool calls.
struct CurlApi {
    decltype(&curl_global_init) globalInit = nullptr;
    decltype(&curl_global_cleanup) globalCleanup = nullptr;
    decltype(&curl_easy_init) easyInit = nullptr;
    decltype(&curl_easy_setopt) easySetopt = nullptr;
    decltype(&curl_easy_perform) easyPerform = nullptr;
    decltype(&curl_easy_getinfo) easyGetinfo = nullptr;
    decltype(&curl_easy_strerror) easyStrerror = nullptr;
    decltype(&curl_easy_cleanup) easyCleanup = nullptr;
    // libcurl's own URL parser, so that a URL is read exactly as a transfer reads it.
    decltype(&curl_url) urlNew = nullptr;
    decltype(&curl_url_set) urlSet = nullptr;
    decltype(&curl_url_get) urlGet = nullptr;
    decltype(&curl_url_cleanup) urlCleanup = nullptr;
    decltype(&curl_free) free = nullptr;
};

// Loads libcurl (once per process) and resolves every entry point. Null when the library
// does not open or lacks one, with a description naming what is missing in *error and the
// loader's reason in *detail.
const CurlApi* loadCurl(std::string* error, std::string* detail);

}  // namespace qx
