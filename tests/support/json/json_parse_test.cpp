#include "support/json/json_parse.h"

#include <gtest/gtest.h>

#include <string>

namespace qx {
namespace {

using nlohmann::json;

// What follows the first value decides only under kRefused; anything wrong before the first
// value is complete is an error either way.
TEST(JsonParseLimited, TextAfterTheFirstValue) {
    struct Case {
        std::string text;
        bool refusedParses;  // under kRefused
        json ignoredGives;   // under kIgnored; discarded: a parse error
    } const cases[] = {
        {" {\"a\": [1, 2]} \n", true, {{"a", {1, 2}}}},
        {"{\"a\": 1} trailing [", false, {{"a", 1}}},
        {"[1] [2]", false, {1}},
        {"\"text\" 12", false, "text"},
        {"12 ]", false, 12},
        {"\xEF\xBB\xBF{}", true, json::object()},
        {"{\"a\": }", false, json::value_t::discarded},
        {"", false, json::value_t::discarded},
        {"/* c */ {}", false, json::value_t::discarded},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        if (c.refusedParses) {
            EXPECT_EQ(parseJsonLimited(c.text, JsonTail::kRefused), c.ignoredGives);
        } else {
            EXPECT_THROW(parseJsonLimited(c.text, JsonTail::kRefused), json::parse_error);
        }
        if (c.ignoredGives.is_discarded()) {
            EXPECT_THROW(parseJsonLimited(c.text, JsonTail::kIgnored), json::parse_error);
        } else {
            EXPECT_EQ(parseJsonLimited(c.text, JsonTail::kIgnored), c.ignoredGives);
        }
    }
}

TEST(JsonParseLimited, NestingBeyondTheLimitIsAParseError) {
    for (JsonTail tail : {JsonTail::kRefused, JsonTail::kIgnored}) {
        EXPECT_EQ(parseJsonLimited("[{\"a\": 1}]", tail, 2), json::parse("[{\"a\": 1}]"));
        EXPECT_THROW(parseJsonLimited("[{\"a\": []}]", tail, 2), json::parse_error);
        EXPECT_EQ(parseJsonLimited("[\"[[[[\"]", tail, 2), json::parse("[\"[[[[\"]"));
    }
    // Past the first value nothing is parsed, so nothing there counts.
    EXPECT_EQ(parseJsonLimited("[] [[[[[", JsonTail::kIgnored, 2), json::array());
}

}  // namespace
}  // namespace qx
