#include "support/text/string_utils.h"

#include <gtest/gtest.h>

#include <list>
#include <string>
#include <vector>

#include "support/text/console_colors.h"

namespace qx {
namespace {

using List = std::vector<std::string>;

TEST(ConsoleColors, WrapTextInAnsiSequences) {
    EXPECT_EQ(colorizeRed("x"), "\033[31mx\033[0;39m");
    EXPECT_EQ(colorizeBold(""), "\033[1m\033[0;39m");
    EXPECT_EQ(colorizeBold(colorizeRed("x")), "\033[1m\033[31mx\033[0;39m\033[0;39m");
}

// split and splitToList share the line-reading rule for empty pieces.
TEST(Split, LineReadingRuleForEmptyPieces) {
    struct Case {
        const char* text;
        List pieces;
    };
    const Case cases[] = {
        {"", {}},      {"a", {"a"}},      {"a,,b", {"a", "", "b"}},
        {"a,", {"a"}}, {",a", {"", "a"}}, {"a,b,,", {"a", "b", ""}},
        {",", {""}},   {",,", {"", ""}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(split(c.text, ','), c.pieces) << "text '" << c.text << "'";
        const std::list<std::string> asList = splitToList(c.text, ',');
        EXPECT_EQ(List(asList.begin(), asList.end()), c.pieces) << "text '" << c.text << "'";
    }
}

// splitByDelimiters, splitByDelimitersInto and splitNonEmpty all drop empty pieces.
TEST(SplitDroppingEmptyPieces, Table) {
    struct Case {
        const char* text;
        List pieces;
    };
    const Case cases[] = {
        {"", {}},     {",", {}},       {",a,,b,", {"a", "b"}},
        {"a", {"a"}}, {",,,a", {"a"}}, {"ab,cd", {"ab", "cd"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(splitByDelimiters(c.text, ","), c.pieces) << "text '" << c.text << "'";
        EXPECT_EQ(splitNonEmpty(c.text, ','), c.pieces) << "text '" << c.text << "'";
        List appended{"kept"};
        splitByDelimitersInto(c.text, appended, ",");
        List expected{"kept"};
        expected.insert(expected.end(), c.pieces.begin(), c.pieces.end());
        EXPECT_EQ(appended, expected) << "text '" << c.text << "'";
    }
}

TEST(SplitByDelimiters, AnyCharacterOfTheSetCuts) {
    EXPECT_EQ(splitByDelimiters("a b\tc;;d", " \t;"), (List{"a", "b", "c", "d"}));
    EXPECT_EQ(splitByDelimiters("abc", ""), (List{"abc"}));
}

TEST(SplitByDelimitersInto, SetLengthComesFromTheString) {
    // A NUL inside the set is a delimiter like any other byte.
    List out;
    splitByDelimitersInto(std::string("a\0b,c", 5), out, std::string("\0,", 2));
    EXPECT_EQ(out, (List{"a", "b", "c"}));
}

TEST(SplitKeyValue, CutsAtTheFirstSeparatorOnly) {
    EXPECT_EQ(splitKeyValue("a:b:c", ':'), (List{"a", "b:c"}));
    EXPECT_EQ(splitKeyValue("a:", ':'), (List{"a", ""}));
    EXPECT_EQ(splitKeyValue(":", ':'), (List{"", ""}));
    EXPECT_TRUE(splitKeyValue("ab", ':').empty());
    EXPECT_TRUE(splitKeyValue("", ':').empty());
}

TEST(IsNumber, OnlyDigits) {
    EXPECT_TRUE(isNumber(""));
    EXPECT_TRUE(isNumber("12"));
    EXPECT_TRUE(isNumber("0123456789"));
    for (const char* text : {"-12", "1.5", " 1", "1 ", "+1", "1a", "\xD9\xA3", "\xFF"}) {
        EXPECT_FALSE(isNumber(text)) << "text '" << text << "'";
    }
    EXPECT_FALSE(isNumber(nullptr));
}

TEST(Trim, RemovesWhiteSpaceInPlace) {
    struct Case {
        const char* text;
        const char* left;
        const char* right;
        const char* both;
    };
    const Case cases[] = {
        {"   ", "", "", ""},
        {"\tx\n", "x\n", "\tx", "x"},
        {" \v\f\ra b\r\n", "a b\r\n", " \v\f\ra b", "a b"},
        {"", "", "", ""},
        {"x", "x", "x", "x"},
        {"\xA0x\xA0", "\xA0x\xA0", "\xA0x\xA0", "\xA0x\xA0"},  // not white space in the C locale
    };
    for (const Case& c : cases) {
        std::string left = c.text, right = c.text, both = c.text;
        EXPECT_EQ(&trimLeft(left), &left);
        EXPECT_EQ(left, c.left);
        EXPECT_EQ(&trimRight(right), &right);
        EXPECT_EQ(right, c.right);
        EXPECT_EQ(&trim(both), &both);
        EXPECT_EQ(both, c.both);
    }
}

// Only A-Z move: bytes of other letters and of UTF-8 sequences stay as they are.
TEST(ToLowerAscii, LowersOnlyAsciiCapitals) {
    EXPECT_EQ(toLowerAscii("AbC.SIG@[`Z"), "abc.sig@[`z");
    EXPECT_EQ(toLowerAscii("\xC3\x89T\xC9"), "\xC3\x89t\xC9");
    EXPECT_EQ(toLowerAscii(""), "");
}

}  // namespace
}  // namespace qx
