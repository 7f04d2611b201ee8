#include "support/json/json_bounded_dump.h"

#include <gtest/gtest.h>

#include <string>

namespace qx {
namespace {

using nlohmann::json;

// Within the bound the text is dump's own, byte for byte, in every form; one byte less than it
// needs and nothing is given.
TEST(DumpJsonWithin, DumpsTextAsTheLibraryOrNothingBeyondTheBound) {
    const json document = {{"b", {1, 2.5, nullptr, true}}, {"a", "\xC3\xA9t\xC3\xA9"}, {"c", {}}};
    for (const int indent : {-1, 0, 2, 4}) {
        SCOPED_TRACE(indent);
        const std::string whole = document.dump(indent);
        std::string text = "stale";
        EXPECT_TRUE(
            dumpJsonWithin(document, indent, json::error_handler_t::strict, whole.size(), text));
        EXPECT_EQ(text, whole);
        EXPECT_FALSE(dumpJsonWithin(document, indent, json::error_handler_t::strict,
                                    whole.size() - 1, text));
        EXPECT_EQ(text, "");
    }
    std::string text;
    EXPECT_FALSE(dumpJsonWithin(json("x"), 4, json::error_handler_t::strict, 0, text));
    // An ending counts.
    EXPECT_TRUE(dumpJsonWithin(json("x"), 4, json::error_handler_t::strict, 4, text, "\n"));
    EXPECT_EQ(text, "\"x\"\n");
    EXPECT_FALSE(dumpJsonWithin(json("x"), 4, json::error_handler_t::strict, 3, text, "\n"));
    EXPECT_EQ(text, "");
}

// Text that is not UTF-8 raises as dump does under the strict handler, and is replaced as dump
// replaces it under the other.
TEST(DumpJsonWithin, InvalidUtf8AsTheHandlerSays) {
    const json document = {{"k", "a\xFFz"}};
    std::string text;
    EXPECT_THROW(dumpJsonWithin(document, 4, json::error_handler_t::strict, 1000, text),
                 json::type_error);
    EXPECT_TRUE(dumpJsonWithin(document, 4, json::error_handler_t::replace, 1000, text));
    EXPECT_EQ(text, document.dump(4, ' ', false, json::error_handler_t::replace));
}

}  // namespace
}  // namespace qx
