/*
 * Opens libcurl at run time and resolves the entry points the tool calls into a CurlApi table.
 * loadOnce does the work and records both the loader's reason and a description of what failed.
 * loadCurl keeps that result in a function-local static, so the library is opened at most once,
 * the first caller pays for it, and a failure is remembered rather than retried. Callers get
 * either a pointer to the resolved table or null, with the stored messages copied out.
 */
#include "support/system/curl_library.h"

#include "support/system/shared_library.h"

namespace qx {

namespace {

struct LoadedCurl {
    CurlApi api;
    bool complete = false;
    std::string error;
    std::string detail;
};

LoadedCurl loadOnce() {
    LoadedCurl loaded;
    void* library = openSharedLibrary(kCurlLibraryName, &loaded.detail);
    if (library == nullptr) {
        loaded.error = std::string("Cannot load ") + kCurlLibraryName;
        return loaded;
    }
    std::string missing;
    CurlApi& api = loaded.api;
    // The && chain stops at the first entry point that does not resolve, leaving complete false
    // and every later pointer null.
    loaded.complete =
        resolveEntryPoint(library, "curl_global_init", &api.globalInit, &missing) &&
        resolveEntryPoint(library, "curl_global_cleanup", &api.globalCleanup, &missing) &&
        resolveEntryPoint(library, "curl_easy_init", &api.easyInit, &missing) &&
        resolveEntryPoint(library, "curl_easy_setopt", &api.easySetopt, &missing) &&
        resolveEntryPoint(library, "curl_easy_perform", &api.easyPerform, &missing) &&
        resolveEntryPoint(library, "curl_easy_getinfo", &api.easyGetinfo, &missing) &&
        resolveEntryPoint(library, "curl_easy_strerror", &api.easyStrerror, &missing) &&
        resolveEntryPoint(library, "curl_easy_cleanup", &api.easyCleanup, &missing) &&
        resolveEntryPoint(library, "curl_url", &api.urlNew, &missing) &&
        resolveEntryPoint(library, "curl_url_set", &api.urlSet, &missing) &&
        resolveEntryPoint(library, "curl_url_get", &api.urlGet, &missing) &&
        resolveEntryPoint(library, "curl_url_cleanup", &api.urlCleanup, &missing) &&
        resolveEntryPoint(library, "curl_free", &api.free, &missing);
    if (!loaded.complete) {
        loaded.error = "Entry point " + missing + " missing from " + kCurlLibraryName;
    }
    return loaded;
}

}  // namespace

const CurlApi* loadCurl(std::string* error, std::string* detail) {
    static const LoadedCurl loaded = loadOnce();
    if (!loaded.complete) {
        *error = loaded.error;
        *detail = loaded.detail;
        return nullptr;
    }
    return &loaded.api;
}

}  // namespace qx
