#include "support/text/utf8.h"

#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

namespace qx {
namespace {

TEST(Utf8Test, WellFormedTextOnly) {
    const struct {
        std::string text;
        bool valid;
    } cases[] = {
        {"", true},
        {"plain ascii", true},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", true},
        {"\xed\x9f\xbf \xee\x80\x80 \xf4\x8f\xbf\xbf", true},  // U+D7FF, U+E000, U+10FFFF
        {std::string("nul\0inside", 10), true},
        {"\xff", false},
        {"\x80", false},              // lone continuation byte
        {"\xc3", false},              // truncated at the end
        {"\xe2\x82", false},          // truncated at the end
        {"\xc3(", false},             // continuation missing
        {"\xc0\xaf", false},          // overlong '/'
        {"\xe0\x80\xaf", false},      // overlong '/'
        {"\xf0\x80\x80\xaf", false},  // overlong '/'
        {"\xed\xa0\x80", false},      // surrogate U+D800
        {"\xf4\x90\x80\x80", false},  // above U+10FFFF
        {"\xf5\x80\x80\x80", false},
        {"\xe2\x82\xac\xe2\x28\xa1", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isValidUtf8(c.text), c.valid) << testing::PrintToString(c.text);
        // The JSON library serialises exactly the texts taken as valid.
        bool serialises = true;
        try {
            (void)nlohmann::json(c.text).dump();
        } catch (const nlohmann::json::type_error&) {
            serialises = false;
        }
        EXPECT_EQ(serialises, c.valid) << testing::PrintToString(c.text);
    }
}

}  // namespace
}  // namespace qx
