/*
 * Masks held credential values in text. CredentialMask keeps distinct non-empty values sorted
 * longest first. addCredentials feeds it the password (or a lone user) plus the Base64 of the
 * joined user information. apply replaces matches left to right, then optionally masks
 * Authorization field values. applyToCutText builds on apply and cutValueStart to mask a partial
 * value where a text was truncated. joinUserInformation and decodeUrlCredential prepare
 * credentials in SecretBytes storage that is sized before it is filled.
 */
#include "support/crypto/credential_mask.h"

#include <algorithm>
#include <cstring>

#include "support/crypto/base64.h"
#include "support/crypto/hex_digits.h"

namespace qx {

namespace {

constexpr char kAuthorizationField[] = "authorization:";

// word must already be lower case, since only the text is lowered. False when fewer than
// strlen(word) characters remain from at; at is at most text.size().
bool startsWithIgnoringCase(const std::string& text, std::size_t at, const char* word) {
    const std::size_t length = std::strlen(word);
    if (text.size() - at < length) {
        return false;
    }
    for (std::size_t i = 0; i < length; ++i) {
        const char c = text[at + i];
        if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != word[i]) {
            return false;
        }
    }
    return true;
}

// Masks what follows every "authorization:" (so "Proxy-Authorization:" too) up to the end of
// its line, or of its bracketed HTTP/2 record; a first word followed by a blank is the
// scheme and stays.
std::string maskAuthorizationValues(const std::string& text) {
    std::string masked;
    masked.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        if (!startsWithIgnoringCase(text, at, kAuthorizationField)) {
            masked += text[at++];
            continue;
        }
        const std::size_t fieldEnd = at + std::strlen(kAuthorizationField);
        const std::size_t valueStart = text.find_first_not_of(" \t", fieldEnd);
        // The value ends at the first CR, LF or ']' after the field name, or at the end of the
        // text.
        const std::size_t valueEnd = std::min(text.find_first_of("\r\n]", fieldEnd), text.size());
        // Copies the field name and any blanks. For an empty value, valueStart may be npos or past
        // valueEnd, and min keeps the copy inside the field.
        masked.append(text, at, std::min(valueStart, valueEnd) - at);
        if (valueStart < valueEnd) {
            const std::size_t blank = text.find_first_of(" \t", valueStart);
            // Only a blank inside the value marks a scheme word. "authorization: Basic abc" keeps
            // "Basic " and gives "authorization: Basic ***"; a value of one word is masked whole.
            if (blank < valueEnd) {
                masked.append(text, valueStart, blank + 1 - valueStart);
            }
            masked += kMaskedCredential;
        }
        // Scanning resumes at the line end or ']' itself, so the next pass copies it unchanged.
        at = valueEnd;
    }
    return masked;
}

// The byte a "%XX" at this place stands for, or -1 when there is none.
int encodedByteAt(const unsigned char* text, std::size_t size, std::size_t at) {
    // The '%' test comes first. Callers pass at below size, so text[at] is in range and size - at
    // cannot wrap.
    if (text[at] != '%' || size - at < 3) {
        return -1;
    }
    const int high = hexDigitValue(static_cast<char>(text[at + 1]));
    const int low = hexDigitValue(static_cast<char>(text[at + 2]));
    return high < 0 || low < 0 ? -1 : high * 16 + low;
}

}  // namespace

void CredentialMask::addValue(const std::string& value) { addBytes(value.data(), value.size()); }

void CredentialMask::addValue(const SecretBytes& value) { addBytes(value.data(), value.size()); }

void CredentialMask::addBytes(const void* data, std::size_t size) {
    if (size == 0) {
        return;
    }
    // A value already held is dropped, so each appears once in m_values.
    for (const SecretBytes& known : m_values) {
        if (known.size() == size && std::memcmp(known.data(), data, size) == 0) {
            return;
        }
    }
    SecretBytes added(data, size);
    // Inserting before the first shorter value keeps the list longest first, which lets apply take
    // its first match as the longest; values of equal length keep their insertion order.
    const auto at = std::find_if(m_values.begin(), m_values.end(), [&](const SecretBytes& known) {
        return known.size() < added.size();
    });
    m_values.insert(at, std::move(added));
}

void CredentialMask::addCredentials(const SecretBytes& user, const SecretBytes& password) {
    if (user.empty() && password.empty()) {
        return;
    }
    // The password masked alone covers "user:password" too and leaves the user readable.
    addValue(password.empty() ? user : password);
    const SecretBytes joined = joinUserInformation(user, password);
    std::string encoded = base64Encode(joined.data(), static_cast<std::uint32_t>(joined.size()));
    addValue(encoded);
    // The temporary Base64 text is wiped once addValue has copied its bytes into SecretBytes
    // storage.
    wipeString(encoded);
}

std::string CredentialMask::apply(const std::string& text) const {
    std::string masked;
    masked.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        const SecretBytes* found = nullptr;
        for (const SecretBytes& value : m_values) {
            // Values are tried longest first, so where both "secret" and "sec" match, the whole
            // "secret" is masked.
            if (text.size() - at >= value.size() &&
                std::memcmp(text.data() + at, value.data(), value.size()) == 0) {
                found = &value;
                break;
            }
        }
        if (found != nullptr) {
            masked += kMaskedCredential;
            at += found->size();
        } else {
            masked += text[at++];
        }
    }
    // Field masking runs on the result of value masking, not on the original text.
    return m_maskAuthorizationFields ? maskAuthorizationValues(masked) : masked;
}

std::string CredentialMask::applyToCutText(const std::string& text) const {
    std::string masked = apply(text);
    std::size_t end = masked.size();
    // Trailing CR and LF are left outside the masked range so the line end survives.
    while (end > 0 && (masked[end - 1] == '\n' || masked[end - 1] == '\r')) {
        --end;
    }
    std::size_t start = cutValueStart(masked, end);
    constexpr char kCutMark[] = "...";  // what newer libcurl puts in place of a cut's last bytes
    const std::size_t markLength = sizeof kCutMark - 1;
    // Only when no partial value ends right at the end does it look for one ending before a
    // trailing "..." mark. The replacement runs to end, so the mark is masked too.
    if (start == std::string::npos && end >= markLength &&
        masked.compare(end - markLength, markLength, kCutMark) == 0) {
        start = cutValueStart(masked, end - markLength);
    }
    if (start != std::string::npos) {
        // With "secret" held, "pass=sec\n" becomes "pass=***\n": the range from 5 to 8 is
        // replaced.
        masked.replace(start, end - start, kMaskedCredential);
    }
    return masked;
}

std::size_t CredentialMask::cutValueStart(const std::string& text, std::size_t end) const {
    std::size_t earliest = std::string::npos;
    for (const SecretBytes& value : m_values) {
        // A whole value was masked by apply: only a start shorter than the value is left.
        for (std::size_t at = end - std::min(end, value.size() - 1); at < end && at < earliest;
             ++at) {
            if (std::memcmp(text.data() + at, value.data(), end - at) == 0) {
                earliest = at;
                break;
            }
        }
    }
    return earliest;
}

SecretBytes joinUserInformation(const SecretBytes& user, const SecretBytes& password) {
    // One extra byte holds the ':' between the parts, so "ab" and "cd" give the 5 bytes "ab:cd".
    SecretBytes joined(user.size() + 1 + password.size());
    // An empty part has no storage at all: nothing to copy.
    if (!user.empty()) {
        std::memcpy(joined.data(), user.data(), user.size());
    }
    joined.data()[user.size()] = ':';
    if (!password.empty()) {
        std::memcpy(joined.data() + user.size() + 1, password.data(), password.size());
    }
    return joined;
}

bool decodeUrlCredential(const SecretBytes& written, SecretBytes* decoded) {
    const unsigned char* text = written.data();
    const std::size_t size = written.size();
    // Sized once before it is filled, so no partial copy is left behind by a reallocation.
    std::size_t decodedSize = 0;
    // The first pass only counts output bytes, each "%XX" counting as one, and gives up on "%00".
    for (std::size_t at = 0; at < size; ++decodedSize) {
        const int byte = encodedByteAt(text, size, at);
        if (byte == 0) {
            decoded->clear();
            return false;
        }
        // A '%' without two hexadecimal digits after it stays a literal byte, so "%4" gives two
        // bytes.
        at += byte < 0 ? 1 : 3;
    }
    SecretBytes out(decodedSize);
    std::size_t filled = 0;
    for (std::size_t at = 0; at < size; ++filled) {
        const int byte = encodedByteAt(text, size, at);
        // The second pass repeats the same walk, so filled ends equal to decodedSize.
        out.data()[filled] = byte < 0 ? text[at] : static_cast<unsigned char>(byte);
        at += byte < 0 ? 1 : 3;
    }
    *decoded = std::move(out);
    return true;
}

}  // namespace qx
