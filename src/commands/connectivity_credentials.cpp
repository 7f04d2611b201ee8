#include "commands/connectivity.h"

#include <cstdlib>
#include <cstring>

#include "support/crypto/secret.h"

namespace qx {

namespace {

// The proxy variables libcurl reads for http and https: the scheme's own (lower case only for
// http), then all_proxy and ALL_PROXY.
constexpr const char* kProxyVariables[] = {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy",
                                           "ALL_PROXY"};

// The flags libcurl's transfer and its proxy reading parse with: a URL without a scheme is
// guessed, one with a scheme libcurl lacks is still read.
constexpr unsigned kTransferParseFlags = CURLU_GUESS_SCHEME | CURLU_NON_SUPPORT_SCHEME;

// A part of a parsed URL; empty when it is absent. libcurl's copy is wiped before it is freed.
std::string urlPart(const CurlApi& curl, CURLU* parsed, CURLUPart part, unsigned flags) {
    char* text = nullptr;
    if (curl.urlGet(parsed, part, &text, flags) != CURLUE_OK || text == nullptr) {
        return std::string();
    }
    std::string value = text;
    wipeMemory(text, std::strlen(text));
    curl.free(text);
    return value;
}

// The user information of a URL, as written and decoded. A value libcurl cannot read, or that
// cannot be read without libcurl, is masked whole when it may hold user information at all.
void addUserInformation(const CurlApi* curl, const std::string& value, CredentialMask& mask) {
    if (value.find('@') == std::string::npos) {
        return;  // no user information without its delimiter
    }
    CURLU* parsed = curl != nullptr ? curl->urlNew() : nullptr;
    if (parsed == nullptr ||
        curl->urlSet(parsed, CURLUPART_URL, value.c_str(), kTransferParseFlags) != CURLUE_OK) {
        mask.addValue(value);
    } else {
        for (const unsigned flags : {0u, static_cast<unsigned>(CURLU_URLDECODE)}) {
            std::string user = urlPart(*curl, parsed, CURLUPART_USER, flags);
            std::string password = urlPart(*curl, parsed, CURLUPART_PASSWORD, flags);
            mask.addCredentials(user, password);
            wipeString(user);
            wipeString(password);
        }
    }
    if (parsed != nullptr) {
        curl->urlCleanup(parsed);
    }
}

}  // namespace

CredentialMask transferCredentialMask(const CurlApi* curl, const std::string& url) {
    CredentialMask mask;
    addUserInformation(curl, url, mask);
    for (const char* variable : kProxyVariables) {
        if (const char* proxy = std::getenv(variable)) {
            addUserInformation(curl, proxy, mask);
        }
    }
    return mask;
}

}  // namespace qx
