// The UTF-8 check against a table of boundary sequences, and against the JSON library: a
// text passes exactly when a request holding it can be serialised.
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

}  // namespace
}  // namespace qx
