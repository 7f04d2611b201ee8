/*
 * Validates UTF-8 one sequence at a time and mends ill-formed bytes. utf8SequenceAt is the single
 * decoder. It returns a positive length for a well-formed sequence, or a negative length for the
 * maximal ill-formed subpart. isValidUtf8 stops at the first negative result. replaceInvalidUtf8
 * copies the good runs and emits one replacement for each negative result.
 */
#include "support/text/utf8.h"

namespace qx {

namespace {

// The bytes appended in place of each ill-formed subpart.
constexpr char kReplacement[] = "\xEF\xBF\xBD";

int sequenceAt(const std::string& text, std::size_t at) {
    return utf8SequenceAt(text.data(), text.size(), at);
}

}  // namespace

int utf8SequenceAt(const char* text, std::size_t size, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) {
        return 1;
    }
    int length = 0;
    unsigned char low = 0x80;  // range of the second byte; later ones are 80..BF
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;   // no overlong forms
        high = lead == 0xED ? 0x9F : 0xBF;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;   // no overlong forms
        high = lead == 0xF4 ? 0x8F : 0xBF;  // nothing beyond U+10FFFF
    } else {
        // C0, C1 and F5..FF never start a sequence, and a stray continuation byte 80..BF lands
        // here too; each is a one-byte subpart.
        return -1;
    }
    for (int i = 1; i < length; ++i) {
        if (at + i >= size) {
            // The subpart ends before the byte that breaks the sequence. E2 82 41 returns -2, so
            // E2 82 takes one replacement and 41 is read again as ASCII. A sequence cut off by the
            // end returns minus the bytes present.
            return -i;
        }
        const unsigned char next = byte(at + i);
        // Only the second byte has a narrowed range. That range is what rules out overlong forms,
        // surrogates and values above the maximum code point.
        const bool inRange = i == 1 ? next >= low && next <= high : next >= 0x80 && next <= 0xBF;
        if (!inRange) {
            return -i;
        }
    }
    return length;
}

bool isValidUtf8(const std::string& text) { return isValidUtf8(text.data(), text.size()); }

bool isValidUtf8(const char* text, std::size_t size) {
    for (std::size_t at = 0; at < size;) {
        const int length = utf8SequenceAt(text, size, at);
        if (length < 0) {
            return false;
        }
        at += static_cast<std::size_t>(length);
    }
    return true;
}

std::string replaceInvalidUtf8(const std::string& text) {
    std::string mended;
    bool changed = false;
    std::size_t copiedUpTo = 0;
    // Well-formed sequences are only skipped here; they are copied in bulk just before the next
    // replacement or at the end.
    for (std::size_t at = 0; at < text.size();) {
        const int length = sequenceAt(text, at);
        if (length > 0) {
            at += static_cast<std::size_t>(length);
            continue;
        }
        if (!changed) {
            mended.reserve(text.size() + 16);
            changed = true;
        }
        mended.append(text, copiedUpTo, at - copiedUpTo);
        mended += kReplacement;
        at += static_cast<std::size_t>(-length);
        copiedUpTo = at;
    }
    // With nothing ill-formed, the input is returned without building a copy.
    if (!changed) {
        return text;
    }
    mended.append(text, copiedUpTo, std::string::npos);
    return mended;
}

}  // namespace qx
