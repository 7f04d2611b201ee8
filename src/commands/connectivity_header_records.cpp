#include <cstring>
#include <string>
#include <string_view>

#include "commands/connectivity.h"
#include "support/crypto/secret.h"
#include "support/text/string_utils.h"

namespace qx {

namespace {

constexpr const char* kAuthorizationFields[] = {"authorization", "proxy-authorization"};
constexpr std::size_t kLongestAuthorizationField = sizeof "proxy-authorization" - 1;
// A first word longer than any scheme is a credential without one.
constexpr std::size_t kLongestScheme = 32;

// The answer's field names a support engineer reads, from the HTTP field registry, matched
// whole in any case. While credentials are about any other name is shown by its size, as a
// server may spell them, in any encoding, into names of its own; a listed one is shown as
// listed here, since the case of its letters is the server's to choose too.
constexpr std::string_view kShownFieldNames[] = {
    "Accept-Ranges",
    "Age",
    "Allow",
    "Alt-Svc",
    "Authentication-Info",
    "Cache-Control",
    "Cache-Status",
    "Connection",
    "Content-Disposition",
    "Content-Encoding",
    "Content-Language",
    "Content-Length",
    "Content-Location",
    "Content-Range",
    "Content-Type",
    "Date",
    "ETag",
    "Expires",
    "Keep-Alive",
    "Last-Modified",
    "Location",
    "Pragma",
    "Proxy-Authenticate",
    "Proxy-Authentication-Info",
    "Proxy-Connection",
    "Proxy-Status",
    "Retry-After",
    "Server",
    "Set-Cookie",
    "Strict-Transport-Security",
    "Trailer",
    "Transfer-Encoding",
    "Upgrade",
    "Vary",
    "Via",
    "Warning",
    "WWW-Authenticate",
};
constexpr std::size_t kLongestShownFieldName = sizeof "proxy-authentication-info" - 1;

bool isBlank(char c) { return c == ' ' || c == '\t'; }

bool isLineEnd(char c) { return c == '\r' || c == '\n'; }

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A character of an HTTP token, which a field name is.
bool isTokenCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || isDigit(c) ||
           (c != '\0' && std::strchr("!#$%&'*+-.^_`|~", c) != nullptr);
}

// The size of a value without the blanks around it.
std::size_t valueSize(std::string_view value) {
    const std::size_t start = value.find_first_not_of(" \t");
    return start == std::string_view::npos ? 0 : value.find_last_not_of(" \t") + 1 - start;
}

// The size of a status line's protocol and code ("HTTP/1.1 200" of "HTTP/1.1 200 OK"), which
// a blank or the line's end follows; 0 when the line is no status line.
std::size_t statusCodeEnd(std::string_view line) {
    constexpr std::string_view kProtocol = "HTTP/";
    if (line.substr(0, kProtocol.size()) != kProtocol) {
        return 0;
    }
    std::size_t at = kProtocol.size();
    while (at < line.size() && (isDigit(line[at]) || line[at] == '.')) {
        ++at;
    }
    if (at == kProtocol.size() || line.size() - at < 4 || line[at] != ' ' ||
        !isDigit(line[at + 1]) || !isDigit(line[at + 2]) || !isDigit(line[at + 3])) {
        return 0;
    }
    at += 4;
    return at == line.size() || isBlank(line[at]) ? at : 0;
}

// The listed spelling of a standard field name, or an empty view.
std::string_view shownFieldName(std::string_view name) {
    if (name.size() > kLongestShownFieldName) {
        return {};
    }
    const std::string lower = toLowerAscii(std::string(name));
    for (const std::string_view shown : kShownFieldNames) {
        if (lower == toLowerAscii(std::string(shown))) {
            return shown;
        }
    }
    return {};
}

// One received line, without its line end, as the trace shows it.
std::string receivedLine(std::string_view line, const CredentialMask& mask) {
    if (line.empty()) {
        return std::string();
    }
    // The reason phrase is the server's free text, which it may send in any number of
    // interim answers: shown by its size like a value.
    if (const std::size_t code = statusCodeEnd(line); code != 0) {
        const std::size_t reason = valueSize(line.substr(code));
        return std::string(line.substr(0, code)) +
               (reason == 0 ? "" : " reason: " + std::to_string(reason) + " bytes");
    }
    if (isBlank(line.front())) {  // folds the value of the field before it
        return " " + std::to_string(valueSize(line)) + " bytes";
    }
    std::size_t colon = 0;
    while (colon < line.size() && isTokenCharacter(line[colon])) {
        ++colon;
    }
    if (colon == 0 || colon == line.size() || line[colon] != ':') {
        return std::to_string(line.size()) + " bytes";
    }
    // A standard name goes through the mask as every text does: a password may be any word.
    const std::string_view name = line.substr(0, colon);
    const std::string_view shown = shownFieldName(name);
    return (!shown.empty() ? mask.apply(std::string(shown))
                           : std::to_string(name.size()) + "-byte name") +
           ": " + std::to_string(valueSize(line.substr(colon + 1))) + " bytes";
}

}  // namespace

std::string receivedHeaderFields(const std::string& record, const CredentialMask& mask) {
    std::string text;
    std::size_t at = 0;
    while (at < record.size()) {
        std::size_t end = record.find('\n', at);
        end = end == std::string::npos ? record.size() : end + 1;
        std::string_view line(record.data() + at, end - at);
        std::size_t content = line.size();
        while (content > 0 && isLineEnd(line[content - 1])) {
            --content;
        }
        text += receivedLine(line.substr(0, content), mask);
        text.append(line.substr(content));
        at = end;
    }
    return text;
}

// Room for the longest first word from the start: a growing string would leave copies behind.
SentHeaderFields::SentHeaderFields() { m_scheme.reserve(kLongestScheme + 1); }

SentHeaderFields::~SentHeaderFields() { wipeString(m_scheme); }

std::string SentHeaderFields::apply(const std::string& record) {
    std::string out;
    out.reserve(record.size());
    m_masked = false;
    for (const char c : record) {
        take(c, out);
    }
    if (m_place == Place::kScheme) {
        // Cut inside the first word: it may be the credential itself, and the rest of the
        // value comes with the next record.
        maskValue(out);
    }
    return out;
}

void SentHeaderFields::take(char c, std::string& out) {
    switch (m_place) {
        case Place::kLineStart:
        case Place::kName:
        case Place::kOtherLine:
            takeInLine(c, out);
            return;
        case Place::kAfterField:
            if (isBlank(c)) {  // a folded line: the value goes on
                out += c;
                m_place = Place::kFoldBlanks;
                return;
            }
            m_place = Place::kLineStart;
            takeInLine(c, out);
            return;
        case Place::kCarriageReturn:
            if (c == '\n') {
                out += c;
                m_place = Place::kAfterField;
                return;
            }
            m_place = Place::kCredentials;  // a lone carriage return inside the value
            break;
        default:
            break;
    }
    // Inside an authorization field's value.
    if (isLineEnd(c)) {
        if (m_place == Place::kScheme) {
            maskValue(out);  // a single word: the credential without a scheme
        }
        out += c;
        m_masked = false;
        m_place = c == '\r' ? Place::kCarriageReturn : Place::kAfterField;
        return;
    }
    switch (m_place) {
        case Place::kSchemeBlanks:
            if (isBlank(c)) {
                out += c;
            } else {
                m_place = Place::kScheme;
                m_scheme += c;
            }
            return;
        case Place::kScheme:
            if (isBlank(c)) {
                out += m_scheme;
                out += c;
                wipeString(m_scheme);
                m_place = Place::kCredentials;
                return;
            }
            m_scheme += c;
            if (m_scheme.size() > kLongestScheme) {
                maskValue(out);
            }
            return;
        case Place::kFoldBlanks:
            if (isBlank(c)) {
                out += c;
                return;
            }
            maskValue(out);
            return;
        default:
            maskValue(out);
            return;
    }
}

void SentHeaderFields::takeInLine(char c, std::string& out) {
    out += c;
    if (c == '\n') {
        m_place = Place::kLineStart;
        return;
    }
    if (m_place == Place::kLineStart && !isLineEnd(c)) {
        m_place = Place::kName;
        m_name.clear();
    }
    if (m_place != Place::kName) {
        return;
    }
    if (c != ':') {
        m_name += c;
        if (m_name.size() > kLongestAuthorizationField) {
            m_place = Place::kOtherLine;
        }
        return;
    }
    m_place = Place::kOtherLine;
    const std::string name = toLowerAscii(m_name);
    for (const char* field : kAuthorizationFields) {
        if (name == field) {
            m_place = Place::kSchemeBlanks;
            m_masked = false;
        }
    }
}

void SentHeaderFields::maskValue(std::string& out) {
    wipeString(m_scheme);
    if (!m_masked) {
        out += kMaskedCredential;
        m_masked = true;
    }
    m_place = Place::kCredentials;
}

}  // namespace qx
