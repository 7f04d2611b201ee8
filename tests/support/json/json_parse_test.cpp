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

// The default bound: exactly kMaxJsonDepth open containers parse, one more does not, whether
// the innermost is an array or an object and with siblings after the deep branch.
TEST(JsonParseLimited, DefaultBoundIsExact) {
    const auto nested = [](int depth, const std::string& innermost) {
        std::string text;
        for (int i = 1; i < depth; ++i) {
            text += i % 2 == 0 ? "{\"k\": " : "[";
        }
        text += innermost;
        for (int i = depth - 1; i >= 1; --i) {
            text += i % 2 == 0 ? ", \"z\": 1}" : ", 2]";
        }
        return text;
    };
    for (const std::string innermost : {"[]", "{}", "[{}]"}) {
        const int extra = innermost == "[{}]" ? 1 : 0;
        SCOPED_TRACE(innermost);
        const std::string atBound = nested(kMaxJsonDepth - extra, innermost);
        EXPECT_EQ(parseJsonLimited(atBound, JsonTail::kRefused), json::parse(atBound));
        EXPECT_THROW(
            parseJsonLimited(nested(kMaxJsonDepth + 1 - extra, innermost), JsonTail::kRefused),
            json::parse_error);
    }
}

// The document built is the one the library's own parse gives, kinds and order included.
TEST(JsonParseLimited, BuildsWhatTheLibraryParses) {
    const char* const texts[] = {
        "null",
        "[]",
        "{}",
        "-0.5e3",
        "18446744073709551615",
        "-9223372036854775808",
        "\"\\u00e9\\ud83d\\ude00 \\\"\"",
        "{\"b\": 1, \"a\": [true, false, null], \"b\": {\"x\": [[], {}]}}",
        "[{\"a\": 1}, {\"a\": [{\"b\": 2}, 3]}, [[{\"c\": {}}]], 4.25]",
        "{\"\": {\"\": []}}",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        const json parsed = parseJsonLimited(text, JsonTail::kRefused);
        EXPECT_EQ(parsed, json::parse(text));
        EXPECT_EQ(parsed.dump(), json::parse(text).dump());
    }
}

}  // namespace
}  // namespace qx
