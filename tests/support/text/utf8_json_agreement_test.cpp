// Commands refuse a value that isValidUtf8 refuses because the JSON library could not send it:
// the two must draw the line at the same place.
#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "support/text/string_utils.h"

namespace qx {
namespace {

TEST(IsValidUtf8, AgreesWithTheJsonSerialiser) {
    const std::string texts[] = {
        "",
        "plain ascii",
        "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
        "\xed\x9f\xbf \xee\x80\x80 \xf4\x8f\xbf\xbf",  // U+D7FF, U+E000, U+10FFFF
        std::string("nul\0inside", 10),
        "\xff",
        "\x80",
        "\xc3",
        "\xe2\x82",
        "\xc3(",
        "\xc0\xaf",
        "\xe0\x80\xaf",
        "\xf0\x80\x80\xaf",
        "\xed\xa0\x80",
        "\xf4\x90\x80\x80",
        "\xf5\x80\x80\x80",
        "\xe2\x82\xac\xe2\x28\xa1",
    };
    for (const std::string& text : texts) {
        bool serialises = true;
        try {
            (void)nlohmann::json(text).dump();
        } catch (const nlohmann::json::type_error&) {
            serialises = false;
        }
        EXPECT_EQ(isValidUtf8(text), serialises) << testing::PrintToString(text);
    }
}

}  // namespace
}  // namespace qx
