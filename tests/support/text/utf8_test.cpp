// The UTF-8 check and mending against a table of boundary sequences, and against the JSON library:
// a text passes exactly when a request holding it can be serialised.
#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "support/text/utf8.h"

namespace qx {
namespace {

bool jsonAcceptsText(const std::string& text) {
    try {
        (void)nlohmann::json(text).dump();
        return true;
    } catch (const nlohmann::json::type_error&) {
        return false;
    }
}

TEST(Utf8, WellFormedSequencesPassAndEveryMalformedKindFails) {
    const struct {
        std::string text;
        bool valid;
    } cases[] = {
        {"", true},
        {"plain ascii", true},
        {"caf\xC3\xA9", true},                   // U+00E9
        {"\xE2\x82\xAC", true},                  // U+20AC
        {"\xF0\x9F\x98\x80", true},              // U+1F600
        {"\xEF\xBF\xBF\xF4\x8F\xBF\xBF", true},  // U+FFFF, U+10FFFF
        {"\xED\x9F\xBF\xEE\x80\x80", true},      // around the surrogates
        {std::string("a\0b", 3), true},          // NUL is a character
        {"\x80", false},                         // lone continuation
        {"\xC3", false},                         // cut at the end
        {"\xC3(", false},                        // bad continuation
        {"\xC0\xAF", false},                     // overlong '/'
        {"\xE0\x80\xAF", false},                 // overlong, 3 bytes
        {"\xF0\x80\x80\xAF", false},             // overlong, 4 bytes
        {"\xED\xA0\x80", false},                 // surrogate U+D800
        {"\xF4\x90\x80\x80", false},             // above U+10FFFF
        {"\xF5\x80\x80\x80", false},             // lead byte never used
        {"\xFF", false},
        {"ok\xE2\x82", false},  // cut 3-byte sequence
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isValidUtf8(c.text), c.valid) << testing::PrintToString(c.text);
        EXPECT_EQ(jsonAcceptsText(c.text), c.valid) << testing::PrintToString(c.text);
    }
}

TEST(IsValidUtf8, AcceptsWellFormedTextOnly) {
    const std::string valid[] = {
        "",
        "plain ascii",
        "caf\xC3\xA9",
        "\xE2\x82\xAC",          // U+20AC
        "\xED\x9F\xBF",          // U+D7FF, just below the surrogates
        "\xF0\x9F\x98\x80",      // U+1F600
        "\xF4\x8F\xBF\xBF",      // U+10FFFF, the last code point
        std::string("a\0b", 3),  // NUL is a character like any other
    };
    for (const std::string& text : valid) {
        EXPECT_TRUE(isValidUtf8(text)) << text;
    }
    const std::string invalid[] = {
        "\x80",              // continuation byte without a lead
        "caf\xE9",           // Latin-1
        "\xC3",              // cut after the lead
        "\xE2\x82",          // cut inside a three-byte form
        "\xC3\x28",          // lead followed by a non-continuation byte
        "\xC0\xAF",          // overlong "/"
        "\xE0\x80\xAF",      // overlong three-byte form
        "\xF0\x80\x80\xAF",  // overlong four-byte form
        "\xED\xA0\x80",      // U+D800, a surrogate
        "\xF4\x90\x80\x80",  // beyond U+10FFFF
        "\xF5\x80\x80\x80",  // lead byte never used
        "\xFF",
        "\xE2\x82\x41",  // bad third byte
    };
    for (const std::string& text : invalid) {
        EXPECT_FALSE(isValidUtf8(text)) << testing::PrintToString(text);
    }
}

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
