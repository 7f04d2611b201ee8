#include "support/text/tokenizer.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace qx {
namespace {

using List = std::vector<std::string>;

// The C-string exception unescape raises for an unknown escape, or "" when none.
std::string escapeError(const std::string& text) {
    try {
        unquote(text);
    } catch (const char* message) {
        return message;
    }
    return "";
}

TEST(IsQuoted, SameQuoteAtBothEnds) {
    EXPECT_TRUE(isQuoted("\"\""));
    EXPECT_TRUE(isQuoted("''"));
    EXPECT_TRUE(isQuoted("\"a b\""));
    EXPECT_FALSE(isQuoted("\""));
    EXPECT_FALSE(isQuoted("\"a'"));
    EXPECT_FALSE(isQuoted("a\"b\""));
    EXPECT_FALSE(isQuoted(""));
}

TEST(Unquote, RemovesQuotesAndResolvesEscapes) {
    EXPECT_EQ(unquote("\"\""), "");
    EXPECT_EQ(unquote("\"a'"), "\"a'");
    EXPECT_EQ(unquote("\"a\\tb\""), "a\tb");
    EXPECT_EQ(unquote("'a\\nb\\\\c\\\"d\\'e'"), "a\nb\\c\"d'e");
    EXPECT_EQ(unquote("a\\x"), "a\\x");  // unquoted text is left alone
}

TEST(Unescape, ErrorsAreRaised) {
    EXPECT_EQ(escapeError("\"a\\x\""), "Unsupported scape sequense");
    EXPECT_EQ(escapeError("\"\\0\""), "Unsupported scape sequense");
    EXPECT_THROW(unescape("abc\\"), std::out_of_range);
    EXPECT_EQ(unescape(""), "");
}

TEST(FindClosingQuote, SkipsEscapedQuotes) {
    struct Case {
        std::string text;
        std::size_t position;
        std::size_t expected;
    };
    const std::size_t npos = std::string::npos;
    const Case cases[] = {
        {"\"\\\"\"", 0, 3},                            // " \ " "
        {"\"\\\\\"", 0, 3},                            // " \ \ "
        {"\"\\\\\\\"x\"", 0, 6},                       // " \ \ \ " x "
        {"\"abc\"", 0, 4},       {"x'a\"b'", 1, 5},    // only the same quote closes
        {"\"abc", 0, npos},      {"\"\\\"", 0, npos},  // the only candidate is escaped
        {"abc", 1, npos},                              // not a quote
        {"\"", 0, npos},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(findClosingQuote(c.text, c.position), c.expected) << "text " << c.text;
    }
    EXPECT_THROW(findClosingQuote("ab", 2), std::out_of_range);
}

TEST(FindUnquoted, SkipsQuotesAndBracketGroups) {
    const std::size_t npos = std::string::npos;
    EXPECT_EQ(findUnquoted("a b", " ", 0, 0), 1u);
    EXPECT_EQ(findUnquoted("\"a b\" c", " ", 0, 0), 5u);
    EXPECT_EQ(findUnquoted("[a [b] c] d", " ", 0, 0), 9u);
    EXPECT_EQ(findUnquoted("a]b", " ", 0, 0), 1u);
    EXPECT_EQ(findUnquoted("a b] c", " ", 0, 1), 3u);  // inside a group only its ']' counts
    EXPECT_EQ(findUnquoted("[\"]\" x] y", " ", 0, 0), 7u);
    EXPECT_EQ(findUnquoted("[a b", " ", 0, 0), npos);
    EXPECT_EQ(findUnquoted("'a b", " ", 0, 0), npos);
    EXPECT_EQ(findUnquoted("abc", " ", 0, 0), npos);
    EXPECT_EQ(findUnquoted("a b", " ", 10, 0), npos);
}

TEST(FindUnquoted, DeepNestingDoesNotExhaustTheStack) {
    const std::string deep = std::string(1000000, '[') + " " + std::string(1000000, ']') + " x";
    EXPECT_EQ(findUnquoted(deep, " ", 0, 0), 2000001u);
    EXPECT_EQ(findUnquoted(std::string(1000000, '['), " ", 0, 0), std::string::npos);
}

TEST(Tokenize, Table) {
    struct Case {
        std::string text;
        List tokens;
    };
    const Case cases[] = {
        {"one   two", {"one", "two"}},
        {"\"a b\" c", {"a b", "c"}},
        {"[a b] c", {"[a b]", "c"}},
        {"a]b", {"a", "b"}},
        {"\"open quote", {"\"open quote"}},
        {"x [open group", {"x", "[open group"}},
        {"'it\\'s' \"tab\\there\"", {"it's", "tab\there"}},
        {"  ", {}},
        {"", {}},
        {"a\"b c\"d e", {"a\"b c\"d", "e"}},  // quotes inside a token stay
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tokenize(c.text, " "), c.tokens) << "text " << c.text;
    }
    EXPECT_EQ(tokenize("k=v,\"x,y\"", ",="), (List{"k", "v", "x,y"}));
}

TEST(Tokenize, UnknownEscapeInQuotedTokenRaises) {
    try {
        tokenize("ok \"bad\\q\"", " ");
        FAIL() << "no exception";
    } catch (const char* message) {
        EXPECT_STREQ(message, "Unsupported scape sequense");
    }
}

}  // namespace
}  // namespace qx
