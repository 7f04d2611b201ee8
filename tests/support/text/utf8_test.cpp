#include "support/text/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace qx {
namespace {

TEST(Utf8, WellFormedTextOnly) {
    const struct {
        std::string text;
        bool valid;
    } cases[] = {
        {"", true},
        {"plain ascii 30", true},
        {"\xC3\xB1", true},              // U+00F1
        {"\xE2\x82\xAC", true},          // U+20AC
        {"\xF0\x9F\x98\x80", true},      // U+1F600
        {"\xF4\x8F\xBF\xBF", true},      // U+10FFFF
        {std::string("a\0b", 3), true},  // NUL is a character
        {"\xFF", false},
        {"12\xE9", false},            // Latin-1
        {"\x80", false},              // stray continuation
        {"\xC3", false},              // cut short
        {"\xE2\x82", false},          // cut short
        {"\xC0\xAF", false},          // overlong
        {"\xE0\x80\xAF", false},      // overlong
        {"\xF0\x80\x80\xAF", false},  // overlong
        {"\xED\xA0\x80", false},      // surrogate
        {"\xF4\x90\x80\x80", false},  // above U+10FFFF
        {"\xC3\x28", false},          // bad continuation
        {"\xE2\x28\xA1", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isValidUtf8(c.text), c.valid) << testing::PrintToString(c.text);
    }
}

}  // namespace
}  // namespace qx
