#include "support/text/utf8.h"

#include <cstddef>

namespace qx {

namespace {

bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

}  // namespace

bool isValidUtf8(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size()) {
        const auto lead = static_cast<unsigned char>(text[at]);
        std::size_t length = 0;
        // The range the second byte may take, which rules out overlong forms, surrogates
        // and code points above U+10FFFF.
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (lead < 0x80) {
            length = 1;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            low = lead == 0xE0 ? 0xA0 : 0x80;
            high = lead == 0xED ? 0x9F : 0xBF;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            low = lead == 0xF0 ? 0x90 : 0x80;
            high = lead == 0xF4 ? 0x8F : 0xBF;
        } else {
            return false;
        }
        if (text.size() - at < length) {
            return false;
        }
        if (length > 1) {
            const auto second = static_cast<unsigned char>(text[at + 1]);
            if (second < low || second > high) {
                return false;
            }
            for (std::size_t i = 2; i < length; ++i) {
                if (!isContinuation(static_cast<unsigned char>(text[at + i]))) {
                    return false;
                }
            }
        }
        at += length;
    }
    return true;
}

}  // namespace qx
