/*
 * Reads decimal integers with strtoll or strtoull and returns optionals instead of errors. The
 * signed readers share readLeading and differ only in which of its flags they refuse.
 */
#include "support/text/number_conversion.h"

#include <cerrno>
#include <cstdlib>

namespace qx {

namespace {

// strtoll with its outcome split: the value, where it stopped, and whether it overflowed.
struct LeadingRead {
    long long value = 0;
    const char* stop = nullptr;
    bool digits = false;
    bool overflow = false;
};

LeadingRead readLeading(const char* text) {
    LeadingRead read;
    if (text == nullptr) {
        return read;
    }
    // Cleared first because strtoll sets errno only on overflow, so a leftover ERANGE would
    // otherwise look like one.
    errno = 0;
    char* stop = nullptr;
    read.value = std::strtoll(text, &stop, 10);
    read.overflow = errno == ERANGE;
    // stop is left at text when nothing was read, as for "abc" or "-".
    read.digits = stop != text;
    read.stop = stop;
    return read;
}

}  // namespace

std::optional<long long> parseLeadingInteger(const char* text) {
    const LeadingRead read = readLeading(text);
    if (!read.digits || read.overflow) {
        return std::nullopt;
    }
    return read.value;
}

std::optional<long long> parseWholeInteger(const char* text) {
    const LeadingRead read = readLeading(text);
    // "12abc" stops at 'a' and is refused; "12" stops at the terminator.
    if (!read.digits || read.overflow || *read.stop != '\0') {
        return std::nullopt;
    }
    return read.value;
}

std::optional<unsigned long long> parseLeadingUnsigned(const char* text) {
    if (text == nullptr) {
        return std::nullopt;
    }
    errno = 0;
    char* stop = nullptr;
    const unsigned long long value = std::strtoull(text, &stop, 10);
    if (stop == text || errno == ERANGE) {
        return std::nullopt;
    }
    return value;
}

// Gives 0 for a null text or no digit, and strtoll's clamped extreme on overflow.
long long leadingIntegerOrZero(const char* text) { return readLeading(text).value; }

}  // namespace qx
