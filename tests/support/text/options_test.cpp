#include "support/text/options.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace qx {
namespace {

// An argument vector as main receives it (program name first), viewed as [begin, end).
class Argv {
  public:
    Argv(std::initializer_list<const char*> words) : m_words(words) {}
    const char* const* begin() const { return m_words.data(); }
    const char* const* end() const { return m_words.data() + m_words.size(); }

  private:
    std::vector<const char*> m_words;
};

TEST(OptionReader, PresenceAndValueAreWholeWordMatches) {
    const Argv argv{"tool", "--name", "--status"};
    EXPECT_TRUE(hasOption(argv.begin(), argv.end(), "--name"));
    EXPECT_TRUE(hasOption(argv.begin(), argv.end(), "--status"));
    EXPECT_TRUE(hasOption(argv.begin(), argv.end(), "tool"));  // program name is searched too
    EXPECT_FALSE(hasOption(argv.begin(), argv.end(), "--nam"));
    EXPECT_FALSE(hasOption(argv.begin(), argv.end(), "--NAME"));
    EXPECT_STREQ(getOptionValue(argv.begin(), argv.end(), "--name"), "--status");
    EXPECT_EQ(getOptionValue(argv.begin(), argv.end(), "--status"), nullptr);
    EXPECT_EQ(getOptionValue(argv.begin(), argv.end(), "--absent"), nullptr);
}

TEST(OptionReader, PrefixOrAssignmentWordsDoNotMatch) {
    const Argv argv{"tool", "--status_full", "--status=1"};
    EXPECT_FALSE(hasOption(argv.begin(), argv.end(), "--status"));
    EXPECT_EQ(getOptionValue(argv.begin(), argv.end(), "--status"), nullptr);
}

TEST(OptionReader, FirstOccurrenceWinsAndValuePointsIntoTheVector) {
    const Argv argv{"tool", "--level", "3", "--level", "5"};
    const char* value = getOptionValue(argv.begin(), argv.end(), "--level");
    EXPECT_EQ(value, argv.begin()[2]);
    int level = 0;
    EXPECT_EQ(getOptionInt(argv.begin(), argv.end(), "--level", &level), status::kSuccess);
    EXPECT_EQ(level, 3);
}

TEST(OptionReader, EmptyRangeAndNullWordsFindNothing) {
    const Argv empty{};
    EXPECT_FALSE(hasOption(empty.begin(), empty.end(), "--x"));
    const Argv holes{"tool", nullptr, "--x", nullptr};
    EXPECT_TRUE(hasOption(holes.begin(), holes.end(), "--x"));
    EXPECT_EQ(getOptionValue(holes.begin(), holes.end(), "--x"), nullptr);
    int n = 9;
    EXPECT_EQ(getOptionInt(holes.begin(), holes.end(), "--x", &n), status::kElementNotFound);
    EXPECT_EQ(n, 9);
    bool b = true;
    EXPECT_EQ(getOptionBool(holes.begin(), holes.end(), "--x", &b), status::kElementNotFound);
}

TEST(GetOptionInt, ConversionTable) {
    struct Case {
        const char* value;
        ToolStatusCode result;
        int stored;  // the preset 1234 when nothing is stored
    };
    const Case cases[] = {
        {"42", status::kSuccess, 42},
        {"-7", status::kSuccess, -7},
        {"+9", status::kSuccess, 9},
        {" 8", status::kSuccess, 8},
        {"\t\n 8", status::kSuccess, 8},
        {"12abc", status::kSuccess, 12},
        {"0", status::kSuccess, 0},
        {"2147483647", status::kSuccess, 2147483647},
        {"-2147483648", status::kSuccess, INT32_MIN},
        {"2147483648", status::kInternalError, 1234},
        {"-2147483649", status::kInternalError, 1234},
        {"12345678901", status::kInternalError, 1234},
        {"99999999999999999999999", status::kInternalError, 1234},
        {"abc", status::kInternalError, 1234},
        {"", status::kInternalError, 1234},
        {"-", status::kInternalError, 1234},
        {"0x10", status::kSuccess, 0},
        {"\xFF\x80", status::kInternalError, 1234},
    };
    for (const Case& c : cases) {
        const Argv argv{"tool", "--n", c.value};
        int out = 1234;
        EXPECT_EQ(getOptionInt(argv.begin(), argv.end(), "--n", &out), c.result)
            << "value '" << c.value << "'";
        EXPECT_EQ(out, c.stored) << "value '" << c.value << "'";
    }
}

TEST(GetOptionInt, AbsentOrLastWordIsSuccessWithOutputUnchanged) {
    for (const Argv& argv : {Argv{"tool"}, Argv{"tool", "--n"}}) {
        int out = 77;
        EXPECT_EQ(getOptionInt(argv.begin(), argv.end(), "--n", &out), status::kSuccess);
        EXPECT_EQ(out, 77);
    }
}

TEST(GetOptionBool, OnlyExactWordsAreBooleans) {
    struct Case {
        const char* value;
        ToolStatusCode result;
        bool stored;  // the preset value when nothing is stored
    };
    const bool preset = true;
    const Case cases[] = {
        {"true", status::kSuccess, true},
        {"TRUE", status::kSuccess, true},
        {"false", status::kSuccess, false},
        {"FALSE", status::kSuccess, false},
        {"False", status::kInvalidParameters, preset},
        {"True", status::kInvalidParameters, preset},
        {"1", status::kInvalidParameters, preset},
        {"yes", status::kInvalidParameters, preset},
        {"", status::kInvalidParameters, preset},
        {"true ", status::kInvalidParameters, preset},
    };
    for (const Case& c : cases) {
        const Argv argv{"tool", "--on", c.value};
        bool out = preset;
        EXPECT_EQ(getOptionBool(argv.begin(), argv.end(), "--on", &out), c.result)
            << "value '" << c.value << "'";
        EXPECT_EQ(out, c.stored) << "value '" << c.value << "'";
    }
}

TEST(GetOptionBool, AbsentOrLastWordIsElementNotFound) {
    for (const Argv& argv : {Argv{"tool"}, Argv{"tool", "--on"}}) {
        bool out = true;
        EXPECT_EQ(getOptionBool(argv.begin(), argv.end(), "--on", &out), status::kElementNotFound);
        EXPECT_TRUE(out);
    }
}

TEST(GetOptionList, SplitsAtDelimitersDroppingEmptyPieces) {
    using List = std::vector<std::string>;
    const Argv full{"tool", "--ids", "a|b||c|"};
    EXPECT_EQ(getOptionList(full.begin(), full.end(), "--ids", "|"), (List{"a", "b", "c"}));
    const Argv bar{"tool", "--ids", "|"};
    EXPECT_TRUE(getOptionList(bar.begin(), bar.end(), "--ids", "|").empty());
    const Argv multi{"tool", "--ids", "a,b;c"};
    EXPECT_EQ(getOptionList(multi.begin(), multi.end(), "--ids", ",;"), (List{"a", "b", "c"}));
    const Argv last{"tool", "--ids"};
    EXPECT_TRUE(getOptionList(last.begin(), last.end(), "--ids", "|").empty());
    EXPECT_TRUE(getOptionList(full.begin(), full.end(), "--absent", "|").empty());
}

}  // namespace
}  // namespace qx
