#include "commands/connectivity.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>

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

// The user information of one URL as libcurl reads it.
struct UserInformation {
    bool parsed = false;       // libcurl read the text as a URL
    bool present = false;      // ...and it has user information
    SecretBytes user;          // as written, not decoded
    SecretBytes password;      // as written; empty also when absent
    bool hasPassword = false;  // a ":" followed the user
};

// A part of a parsed URL as written; false when it is absent. libcurl's copy is wiped before
// it is freed.
bool urlPart(const CurlApi& curl, CURLU* parsed, CURLUPart part, SecretBytes* value) {
    char* text = nullptr;
    if (curl.urlGet(parsed, part, &text, 0) != CURLUE_OK || text == nullptr) {
        return false;
    }
    const std::size_t length = std::strlen(text);
    *value = SecretBytes(text, length);
    wipeMemory(text, length);
    curl.free(text);
    return true;
}

UserInformation readUserInformation(const CurlApi* curl, const char* text) {
    UserInformation found;
    CURLU* parsed = curl != nullptr ? curl->urlNew() : nullptr;
    if (parsed == nullptr) {
        return found;
    }
    found.parsed = curl->urlSet(parsed, CURLUPART_URL, text, kTransferParseFlags) == CURLUE_OK;
    if (found.parsed) {
        const bool hasUser = urlPart(*curl, parsed, CURLUPART_USER, &found.user);
        found.hasPassword = urlPart(*curl, parsed, CURLUPART_PASSWORD, &found.password);
        found.present = hasUser || found.hasPassword;
    }
    curl->urlCleanup(parsed);
    return found;
}

// Where the user information stands in the URL as written, by libcurl's reading: the
// authority starts after "scheme:" and its slashes when a scheme is followed by "/" (libcurl
// guesses the scheme otherwise), ends at the first "/", "?" or "#", and its user
// information ends at its first "@". npos when there is no "@" there.
std::size_t userInformationEnd(std::string_view url, std::size_t* start) {
    *start = 0;
    const std::size_t schemeEnd =
        url.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+-.");
    if (schemeEnd != 0 && schemeEnd != std::string_view::npos && url[schemeEnd] == ':' &&
        url.substr(schemeEnd + 1, 1) == "/") {
        *start = std::min(url.find_first_not_of('/', schemeEnd + 1), url.size());
    }
    const std::size_t authorityEnd = std::min(url.find_first_of("/?#", *start), url.size());
    const std::size_t at = url.find('@', *start);
    return at < authorityEnd ? at : std::string_view::npos;
}

bool sameBytes(std::string_view text, const SecretBytes& bytes) {
    // An empty part has no storage to compare.
    return text.size() == bytes.size() &&
           (bytes.empty() || std::memcmp(text.data(), bytes.data(), text.size()) == 0);
}

// The written user information matches libcurl's parts ("user" or "user:password").
bool matchesParts(std::string_view written, const UserInformation& parts) {
    if (!parts.hasPassword) {
        return sameBytes(written, parts.user);
    }
    const std::size_t colon = parts.user.size();
    return written.size() == colon + 1 + parts.password.size() &&
           sameBytes(written.substr(0, colon), parts.user) && written[colon] == ':' &&
           sameBytes(written.substr(colon + 1), parts.password);
}

// Every form of one user information, written and decoded. A part that cannot be decoded
// leaves its form on the wire unknown: the user information is then masked whole, and with
// it every authorization field.
void addUserInformation(const CurlApi* curl, const char* value, CredentialMask& mask) {
    if (std::strchr(value, '@') == nullptr) {
        return;  // no user information without its delimiter
    }
    const UserInformation parts = readUserInformation(curl, value);
    if (!parts.parsed) {
        mask.addValue(SecretBytes(value, std::strlen(value)));
        return;
    }
    if (!parts.present) {
        return;
    }
    mask.addCredentials(parts.user, parts.password);
    SecretBytes user;
    SecretBytes password;
    const bool userDecoded = decodeUrlCredential(parts.user, &user);
    const bool passwordDecoded = decodeUrlCredential(parts.password, &password);
    if (userDecoded && passwordDecoded) {
        mask.addCredentials(user, password);
        return;
    }
    // The decoded secret part where it decodes: the password, or a user alone (a token).
    if (!parts.password.empty()) {
        mask.addValue(password);
    } else {
        mask.addValue(user);
    }
    if (parts.hasPassword) {  // without one, the user alone is the user information
        mask.addValue(joinUserInformation(parts.user, parts.password));
    }
    mask.maskAuthorizationFields();
}

}  // namespace

CredentialMask transferCredentialMask(const CurlApi* curl, const char* url) {
    CredentialMask mask;
    addUserInformation(curl, url, mask);
    for (const char* variable : kProxyVariables) {
        if (const char* proxy = std::getenv(variable)) {
            addUserInformation(curl, proxy, mask);
        }
    }
    return mask;
}

std::string shownTransferUrl(const CurlApi* curl, const char* url) {
    const std::string_view written = url;
    if (written.find('@') == std::string_view::npos) {
        return std::string(written);
    }
    const UserInformation parts = readUserInformation(curl, url);
    if (!parts.parsed) {
        return kMaskedCredential;  // nothing to split: it may hold user information anywhere
    }
    if (!parts.present) {
        return std::string(written);
    }
    std::size_t start = 0;
    const std::size_t end = userInformationEnd(written, &start);
    if (end == std::string_view::npos || !matchesParts(written.substr(start, end - start), parts)) {
        return kMaskedCredential;  // read otherwise than libcurl reads it
    }
    if (parts.user.empty() && parts.password.empty()) {
        return std::string(written);  // "@" or ":@": nothing secret
    }
    SecretBytes user;
    SecretBytes password;
    const bool decoded =
        decodeUrlCredential(parts.user, &user) && decodeUrlCredential(parts.password, &password);
    std::string replaced;
    if (decoded && !parts.password.empty()) {
        // The user of a user with a password stays readable.
        replaced.assign(parts.user.chars(), parts.user.size());
        replaced += ':';
    }
    replaced += kMaskedCredential;
    return std::string(written.substr(0, start)) + replaced + std::string(written.substr(end));
}

}  // namespace qx
