#include "support/text/utf8.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>

namespace qx {
namespace {

const std::string kFffd = "\xEF\xBF\xBD";

// One replacement per maximal ill-formed subpart; a byte that cannot continue the sequence
// begun before it starts afresh. Each case is also what the JSON library's printer makes of the
// text, so answers read in and documents printed out are mended alike.
TEST(Utf8, IllFormedSequencesAreReplaced) {
    struct Case {
        const char* what;
        std::string text;
        std::string mended;
    } const cases[] = {
        {"ASCII", "plain", "plain"},
        {"two, three and four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80",
         "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
        {"Latin-1 e acute", "caf\xE9.txt", "caf" + kFffd + ".txt"},
        {"lone continuation", "a\x80z", "a" + kFffd + "z"},
        {"overlong two-byte", "\xC0\xAF", kFffd + kFffd},
        {"overlong three-byte", "\xE0\x80\xAF", kFffd + kFffd + kFffd},
        {"surrogate", "\xED\xA0\x80", kFffd + kFffd + kFffd},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", kFffd + kFffd + kFffd + kFffd},
        {"truncated at the end", "x\xE2\x82", "x" + kFffd},
        {"truncated before ASCII", "\xF0\x9F\x98!", kFffd + "!"},
        {"never a lead byte", "\xFF\xFE", kFffd + kFffd},
        {"NUL kept", std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(replaceInvalidUtf8(c.text), c.mended);
        const std::string printed =
            nlohmann::json(c.text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        EXPECT_EQ(printed, nlohmann::json(c.mended).dump());
    }
}

}  // namespace
}  // namespace qx
