#include "support/text/credential_mask.h"

#include <cctype>
#include <cstring>

namespace qx {

namespace {

constexpr const char* kSchemeSeparator = "://";
// Where the authority of a URL ends: its own delimiters, and what ends a URL inside prose.
constexpr const char* kAuthorityEnd = "/?#\\ \t\r\n\"'<>";
constexpr const char* kAuthorizationHeaders[] = {"authorization:", "proxy-authorization:"};

// Masks the password of the authority that starts at `start`; returns where it ends.
std::size_t maskAuthority(std::string& text, std::size_t start) {
    std::size_t end = text.find_first_of(kAuthorityEnd, start);
    if (end == std::string::npos) {
        end = text.size();
    }
    // RFC 3986 allows no '@' in user information, so the last one ends it.
    const std::size_t at = text.rfind('@', end == 0 ? 0 : end - 1);
    if (at == std::string::npos || at < start || at >= end) {
        return end;
    }
    const std::size_t colon = text.find(':', start);
    if (colon == std::string::npos || colon + 1 >= at) {
        return end;  // no password, or an empty one
    }
    text.replace(colon + 1, at - colon - 1, kMaskedCredential);
    return colon + 1 + std::strlen(kMaskedCredential) + (end - at);
}

bool startsWithNoCase(const std::string& text, std::size_t at, const char* prefix) {
    const std::size_t length = std::strlen(prefix);
    if (text.size() - at < length) {
        return false;
    }
    for (std::size_t i = 0; i < length; ++i) {
        if (std::tolower(static_cast<unsigned char>(text[at + i])) != prefix[i]) {
            return false;
        }
    }
    return true;
}

// Replaces the value of an authorization header line that starts at `lineStart`.
void maskHeaderLine(std::string& text, std::size_t lineStart) {
    for (const char* header : kAuthorizationHeaders) {
        if (!startsWithNoCase(text, lineStart, header)) {
            continue;
        }
        const std::size_t value = lineStart + std::strlen(header);
        std::size_t end = text.find_first_of("\r\n", value);
        if (end == std::string::npos) {
            end = text.size();
        }
        text.replace(value, end - value, std::string(" ") + kMaskedCredential);
        return;
    }
}

}  // namespace

std::string maskUrlPassword(const std::string& url) {
    std::string masked = url;
    const std::size_t separator = masked.find(kSchemeSeparator);
    maskAuthority(masked,
                  separator == std::string::npos ? 0 : separator + std::strlen(kSchemeSeparator));
    return masked;
}

std::string maskCredentials(const std::string& text) {
    std::string masked = text;
    std::size_t at = masked.find(kSchemeSeparator);
    while (at != std::string::npos) {
        at = maskAuthority(masked, at + std::strlen(kSchemeSeparator));
        at = masked.find(kSchemeSeparator, at);
    }
    for (std::size_t lineStart = 0; lineStart < masked.size();) {
        maskHeaderLine(masked, lineStart);
        const std::size_t newline = masked.find('\n', lineStart);
        if (newline == std::string::npos) {
            break;
        }
        lineStart = newline + 1;
    }
    return masked;
}

}  // namespace qx
