#include "support/output/json_relay.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <new>
#include <random>
#include <sstream>
#include <streambuf>
#include <string>

#include <nlohmann/json.hpp>

#include "support/output/result_printer.h"
#include "support/output/standard_output.h"
#include "testsupport/cout_capture.h"

namespace qx {
namespace {

using nlohmann::json;

constexpr std::size_t kDepth = 512;

std::string relayed(const std::string& text) {
    std::ostringstream out;
    writeJson(JsonText::check(text, kDepth), out);
    return out.str();
}

std::string viaDom(const std::string& text) { return dumpJson(json::parse(text), 2); }

// Random JSON text with what a DOM round trip would normalise away: blanks anywhere, repeated
// keys, escapes for any character, surrogate pairs, raw UTF-8, and numbers written in every
// form the grammar allows (including integers too large for 64 bits).
class TextGenerator {
  public:
    explicit TextGenerator(unsigned seed) : m_random(seed) {}

    // A container at the top: scalars alone are in the chosen cases.
    std::string document() {
        std::string text;
        blanks(text);
        if (pick(2) == 0) {
            object(text, 0);
        } else {
            array(text, 0);
        }
        blanks(text);
        return text;
    }

  private:
    int pick(int count) { return std::uniform_int_distribution<int>(0, count - 1)(m_random); }

    void blanks(std::string& text) {
        static const char* const kBlanks[] = {"", "", "", " ", "\n", "\t", "\r\n  "};
        text += kBlanks[pick(7)];
    }

    void value(std::string& text, int depth) {
        blanks(text);
        const int kind = depth > 6 ? pick(6) : pick(9);
        switch (kind) {
            case 0:
                text += "null";
                break;
            case 1:
                text += pick(2) ? "true" : "false";
                break;
            case 2:
            case 3:
                number(text);
                break;
            case 4:
            case 5:
                string(text);
                break;
            case 6:
            case 7:
                object(text, depth);
                break;
            default:
                array(text, depth);
                break;
        }
        blanks(text);
    }

    void number(std::string& text) {
        static const char* const kNumbers[] = {"0",
                                               "-0",
                                               "1",
                                               "-1",
                                               "42",
                                               "0.5",
                                               "-0.0",
                                               "1.0",
                                               "1e5",
                                               "1E+2",
                                               "2.5e-7",
                                               "1e-400",
                                               "123456789012345678",
                                               "9223372036854775807",
                                               "-9223372036854775808",
                                               "-9223372036854775809",
                                               "18446744073709551615",
                                               "18446744073709551616",
                                               "123456789012345678901234567890",
                                               "3.141592653589793",
                                               "0.1",
                                               "1e15",
                                               "1e16",
                                               "1.7976931348623157e308",
                                               "5e-324",
                                               "100000000000000000000.0",
                                               "0.000123",
                                               "0.0001",
                                               "1234567.125",
                                               "-33.3333333333333333333"};
        if (pick(3) == 0) {
            // Any double: the printer must agree on every shortest-digit form.
            std::uniform_real_distribution<double> mantissa(-1.0, 1.0);
            const double value = std::ldexp(mantissa(m_random), pick(200) - 100);
            std::ostringstream out;
            out.precision(17);
            out << value;
            text += out.str();
            return;
        }
        text += kNumbers[pick(sizeof kNumbers / sizeof kNumbers[0])];
    }

    void string(std::string& text) {
        static const char* const kPieces[] = {"a",
                                              "Z",
                                              "key",
                                              " ",
                                              "\\\"",
                                              "\\\\",
                                              "\\/",
                                              "\\b",
                                              "\\f",
                                              "\\n",
                                              "\\r",
                                              "\\t",
                                              "\\u0000",
                                              "\\u001f",
                                              "\\u007f",
                                              "\\u00e9",
                                              "\\u20AC",
                                              "\\ud83d\\ude00",
                                              "\x7f",
                                              "\xc3\xa9",
                                              "\xe2\x82\xac",
                                              "\xf0\x9f\x98\x80",
                                              "\xef\xbf\xbf",
                                              "/",
                                              "'",
                                              "%s"};
        text += '"';
        const int length = pick(6);
        for (int i = 0; i < length; ++i) {
            text += kPieces[pick(sizeof kPieces / sizeof kPieces[0])];
        }
        text += '"';
    }

    void object(std::string& text, int depth) {
        static const char* const kKeys[] = {"\"a\"",   "\"b\"",       "\"B\"",
                                            "\"\"",    "\"\\u0061\"", "\"\xc3\xa9\"",
                                            "\"a b\"", "\"\\n\"",     "\"Z\""};
        text += '{';
        const int members = pick(5);
        for (int i = 0; i < members; ++i) {
            if (i > 0) {
                text += ',';
            }
            blanks(text);
            text += kKeys[pick(sizeof kKeys / sizeof kKeys[0])];  // repeats on purpose
            blanks(text);
            text += ':';
            value(text, depth + 1);
        }
        blanks(text);
        text += '}';
    }

    void array(std::string& text, int depth) {
        text += '[';
        const int elements = pick(5);
        for (int i = 0; i < elements; ++i) {
            if (i > 0) {
                text += ',';
            }
            value(text, depth + 1);
        }
        blanks(text);
        text += ']';
    }

    std::mt19937 m_random;
};

TEST(JsonRelay, RandomDocumentsPrintAsTheirParsedDocument) {
    for (unsigned seed = 1; seed <= 3000; ++seed) {
        TextGenerator generator(seed);
        const std::string text = generator.document();
        ASSERT_EQ(relayed(text), viaDom(text)) << "seed " << seed << ": " << text;
    }
}

TEST(JsonRelay, ChosenDocumentsPrintAsTheirParsedDocument) {
    const std::string deep = std::string(kDepth, '[') + std::string(kDepth, ']');
    const std::string deepObjects = [] {
        std::string text;
        for (std::size_t i = 0; i < kDepth; ++i) {
            text += "{\"k\":";
        }
        text += "1";
        return text + std::string(kDepth, '}');
    }();
    const char* const texts[] = {
        "null",
        "[]",
        "{}",
        "\"\"",
        "0",
        "-0",
        "-0.0",
        "[[],{},[[]]]",
        // The last of repeated keys wins, whatever its type and the first one's.
        R"({"a": 1, "a": {"x": [1, 2]}, "b": [], "a": [3]})",
        R"({"a": {"big": [1, 2, 3]}, "a": "short"})",
        // Members sorted by bytes: upper case first, multi-byte characters last.
        "{\"\xc3\xa9\": 1, \"z\": 2, \"Z\": 3, \"\": 4, \"a\\u0000b\": 5, \"a\": 6}",
        // An array under an object holding objects that hold arrays.
        R"({"REPORTS": [{"Z": [1, {"y": [], "x": [[]]}], "A": null}, {}], "COUNT": 2})",
        "\xef\xbb\xbf[1]",  // a byte order mark is skipped
        "[\"\\ud834\\udd1e\", \"\\u2028\\u2029\", \"\\\"\\\\\\/\"]",
    };
    for (const char* text : texts) {
        EXPECT_EQ(relayed(text), viaDom(text)) << text;
    }
    EXPECT_EQ(relayed(deep), viaDom(deep));
    EXPECT_EQ(relayed(deepObjects), viaDom(deepObjects));
}

// The relay must refuse exactly what the parser refuses, with the same exception, so a
// malformed answer takes the same road whichever way it is read.
TEST(JsonRelay, RefusesWhatParseRefusesWithTheSameException) {
    const std::string tooDeep = std::string(kDepth + 1, '[') + std::string(kDepth + 1, ']');
    const std::string texts[] = {
        "",
        "   ",
        "[1,]",
        "{\"a\" 1}",
        "[1] [2]",
        "[1] x",
        "/* note */ [1]",
        "[\"\xff\"]",          // invalid UTF-8
        "[\"\xc3\"]",          // cut character
        "[\"\xed\xa0\x80\"]",  // an encoded surrogate
        "[\"\\ud800\"]",       // a lone surrogate escape
        "[\"a\nb\"]",          // a raw control character
        "[1e999]",             // out of range for a double
        "[01]",
        "{\"a\":1",
        "nul",
    };
    for (const std::string& text : texts) {
        int parseId = 0;
        try {
            const json parsed = json::parse(text);
            ADD_FAILURE() << "parsed: " << parsed.dump();
        } catch (const json::exception& e) {
            parseId = e.id;
        }
        ASSERT_NE(parseId, 0) << text;
        try {
            (void)JsonText::check(text, kDepth);
            ADD_FAILURE() << "accepted: " << text;
        } catch (const json::exception& e) {
            EXPECT_EQ(e.id, parseId) << text;
        }
    }
    EXPECT_THROW((void)JsonText::check(tooDeep, kDepth), json::parse_error);
    EXPECT_NO_THROW((void)JsonText::check(tooDeep, kDepth + 1));
}

TEST(JsonRelay, EmptyValuesAreNoted) {
    const struct {
        const char* text;
        bool empty;
    } cases[] = {
        {"null", true},        {" [ ] ", true}, {"{}", true},    {"[null]", false},
        {"{\"a\":{}}", false}, {"0", false},    {"\"\"", false}, {"false", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(JsonText::check(c.text, kDepth).isEmptyValue(), c.empty) << c.text;
    }
    EXPECT_TRUE(JsonText().isEmptyValue());
}

TEST(JsonRelay, PrintsLikePrintJsonAndTheDefaultIsNull) {
    const std::string text = R"([{"b": 1.5, "a": "\u00e9"}])";
    test::CoutCapture relayedCapture;
    printJson(JsonText::check(text, kDepth));
    printJson(JsonText());
    const std::string relayedOut = relayedCapture.text();

    test::CoutCapture domCapture;
    printJson(json::parse(text));
    printJson(json());
    EXPECT_EQ(relayedOut, domCapture.text());
}

// Text of about `bytes` bytes, as a JSON string: escapes, multi-byte characters and a quote.
std::string longString(std::size_t bytes) {
    static const char* const kPieces[] = {"plain text ",      "\\n",  "\\u0001",       "\xc3\xa9",
                                          "\xf0\x9f\x98\x80", "\\\"", "\\ud83d\\ude00"};
    std::string text = "\"";
    for (std::size_t i = 0; text.size() < bytes; ++i) {
        text += kPieces[i % (sizeof kPieces / sizeof kPieces[0])];
    }
    return text + "\"";
}

// `levels` containers, each opened by open(level) and closed by close(level), around bottom.
template <typename Open, typename Close>
std::string chain(std::size_t levels, Open open, Close close, const std::string& bottom) {
    std::string text;
    for (std::size_t i = 0; i < levels; ++i) {
        text += open(i);
    }
    text += bottom;
    for (std::size_t i = levels; i-- > 0;) {
        text += close(i);
    }
    return text;
}

// Answers nested as deep as allowed, a string at the bottom: the members around the chain
// arrive out of order at every level, so whole subtrees must be put after their siblings.
// Each runs with a short and a long string (longer than an object sorted in place), and with
// the short one inside a top-level array too; the chain is as long as its deepest sibling allows,
// 511 containers down to the string when the siblings are flat.
TEST(JsonRelay, DeepDocumentsPrintAsTheirParsedDocument) {
    const std::string bigSibling = longString(70 * 1024);
    using Text = std::function<std::string(std::size_t)>;
    const struct {
        const char* name;
        std::size_t below;  // levels a sibling reaches below its chain level
        Text open;
        Text close;
    } cases[] = {
        {"objects, keys in order", 1, [](std::size_t) { return "{\"k\":"; },
         [](std::size_t) { return "}"; }},
        {"objects, siblings out of order", 2,
         [](std::size_t i) { return "{\"z\":" + std::to_string(i) + ",\"k\":"; },
         [](std::size_t i) { return ",\"a\":[" + std::to_string(i) + "]}"; }},
        {"arrays and objects alternating", 3,
         [](std::size_t i) {
             return i % 2 ? "[" + std::to_string(i) + ",{\"b\":1,\"a\":[]}," : "{\"z\":{},\"k\":";
         },
         [](std::size_t i) {
             return i % 2 ? ",{\"d\":{\"f\":1,\"e\":2},\"c\":3}]" : ",\"a\":\"\"}";
         }},
        {"the chain's key repeated, the earlier value dropped", 4,
         [](std::size_t i) {
             return "{\"k\":{\"y\":" + std::to_string(i) + ",\"x\":[{}]},\"m\":null,\"k\":";
         },
         [](std::size_t) { return ",\"b\":true}"; }},
        // Now and then a sibling far larger than its object's own text, before or after.
        {"large siblings", 3,
         [&](std::size_t i) {
             return i % 64 == 1 ? "{\"y\":{\"b\":" + bigSibling + ",\"a\":0},\"x\":"
                                : "[{\"b\":0,\"a\":1},";
         },
         [&](std::size_t i) {
             const std::string last =
                 i % 64 == 2 ? "{\"w\":" + bigSibling + ",\"v\":{}}" : "{\"v\":{}}";
             return i % 64 == 1 ? "}" : "," + last + "]";
         }},
    };
    for (const auto& c : cases) {
        for (const std::size_t bottom : {std::size_t{8}, std::size_t{100 * 1024}}) {
            const std::string text = chain(kDepth - c.below, c.open, c.close, longString(bottom));
            ASSERT_EQ(relayed(text), viaDom(text)) << c.name << ", string of " << bottom;
            if (bottom > 8) {
                continue;
            }
            const std::string listed =
                "[1," + chain(kDepth - c.below - 1, c.open, c.close, longString(bottom)) +
                ",{\"b\":0,\"a\":0}]";
            ASSERT_EQ(relayed(listed), viaDom(listed)) << c.name << " listed, string of " << bottom;
        }
    }
}

// An object keeps no record of its members while they arrive in order; the first member out of
// order, or the first nested object left unsorted, has the earlier ones read back from the
// printed text. Keys that print escaped must read back as they were, and the newlines that
// close a member's value at the member's own level must not be taken for a member. Each runs
// at depths whose level bytes hold a newline (10) or a quote (34).
TEST(JsonRelay, MembersReadBackFromTheirPrintedText) {
    const std::string unsorted = "{\"y\":" + longString(70 * 1024) + ",\"x\":1}";
    // Keys whose order depends on every escaped byte read back exactly.
    const std::string inOrder =
        R"("m\b": 1, "m\t": {"x": [1, {"y": 2}], "w": {}}, "m\n": 2, "m\f": [{"z": 1}, []], )"
        R"("m\r": 3, "m\u0010": "s", "m\u001f": {"e": []}, "m\"": 4, "m\\": {"f": [[{}]]}, )"
        R"("\u00e9": 5)";
    const std::string objects[] = {
        // A key out of order after them, or a repeat of an earlier one.
        "{" + inOrder + ", \"a\": 0}",
        "{" + inOrder + ", \"m\\t\": 0, \"zz\": 1}",
        // A nested object left unsorted (too large to sort in place), in a member's value or
        // inside an array there.
        "{" + inOrder + ", \"\u00ff\": " + unsorted + "}",
        "{" + inOrder + ", \"\u00ff\": [0, " + unsorted + "], \"a\": 1}",
    };
    for (const std::string& object : objects) {
        for (const std::size_t depth : {0, 9, 10, 33, 34}) {
            std::string text = object;
            for (std::size_t i = 0; i < depth; ++i) {
                text = (i % 2 ? "[" + text + "]" : "{\"k\": " + text + "}");
            }
            ASSERT_EQ(relayed(text), viaDom(text))
                << "depth " << depth << ": " << object.substr(0, 200);
        }
    }
}

// A repeated key drops the member before it at once, in order or not, whatever its value held.
TEST(JsonRelay, RepeatedKeysKeepTheLastValue) {
    const std::string unsorted = "{\"y\":" + longString(70 * 1024) + ",\"x\":1}";
    const char* const texts[] = {
        R"({"": 0, "": 1, "": {"b": 1, "a": [2]}, "": 3})",
        R"({"a": {"y": [1], "x": {}}, "a": 2, "b": 1, "b": {"d": 1, "c": 2}})",
        R"({"b": 1, "a": 1, "a": {"n": {"m": 1}}, "c": 0, "a": 2})",
        R"([{"a": 1, "a": 2}, {"a": [{"b": 1, "b": 2}], "a": 3}])",
    };
    for (const char* text : texts) {
        EXPECT_EQ(relayed(text), viaDom(text)) << text;
    }
    // The dropped value held an object printed later from its members (a node).
    for (const std::string& text :
         {"{\"a\": " + unsorted + ", \"a\": 1}", "{\"a\": 1, \"a\": " + unsorted + "}",
          "{\"b\": 0, \"a\": " + unsorted + ", \"a\": [" + unsorted + "], \"a\": 2}"}) {
        EXPECT_EQ(relayed(text), viaDom(text)) << text.substr(0, 200);
    }
}

// Output far larger than one piece handed to the stream stays whole and in order.
TEST(JsonRelay, LongStreamsStayInOrder) {
    std::string text = "[";
    for (int i = 0; i < 20000; ++i) {
        text += (i ? "," : "") + std::string("{\"n\":") + std::to_string(i) +
                ",\"s\":\"line\\nnext\",\"f\":" + std::to_string(i) + ".25}";
    }
    text += "]";
    EXPECT_EQ(relayed(text), viaDom(text));
    const std::string wrapped = "{\"list\":" + text + ",\"after\":true}";
    EXPECT_EQ(relayed(wrapped), viaDom(wrapped));
}

// A listing of many pieces of output, members out of order.
std::string longListing() {
    std::string text = "[";
    for (int i = 0; i < 20000; ++i) {
        text += (i ? "," : "") + std::string("{\"s\":\"item\",\"n\":") + std::to_string(i) + "}";
    }
    return text + "]";
}

// An allocation that fails once the relay's first piece went out: the start of the document
// is out, and the cut is noted for the end of main instead of being passed on or dropped.
TEST(JsonRelay, AllocationFailureAfterOutputBeganIsNoted) {
    const std::string text = longListing();
    const std::string whole = viaDom(text) + "\n";
    forgetOutputFailure();
    setRelayPieceHook([] { throw std::bad_alloc(); });
    std::string printed;
    {
        test::CoutCapture capture;
        printJson(JsonText::check(text, kDepth));
        printed = capture.text();
    }
    setRelayPieceHook(nullptr);
    EXPECT_FALSE(printed.empty());
    EXPECT_LT(printed.size(), whole.size());
    EXPECT_EQ(whole.compare(0, printed.size(), printed), 0) << "not the document's start";
    EXPECT_STREQ(outputFailure(), kOutputOutOfMemory);
    forgetOutputFailure();
}

// Once its stream failed (a reader gone, a full disk), the relay stops instead of formatting
// the rest of the answer for nothing.
TEST(JsonRelay, StopsOnceTheStreamFailed) {
    // Takes the first piece, refuses the rest.
    class FailingBuffer : public std::streambuf {
      protected:
        std::streamsize xsputn(const char*, std::streamsize size) override {
            return m_taken++ == 0 ? size : 0;
        }
        int_type overflow(int_type) override { return traits_type::eof(); }

      private:
        int m_taken = 0;
    };
    static int pieces;
    pieces = 0;
    setRelayPieceHook([] { ++pieces; });
    FailingBuffer buffer;
    std::ostream out(&buffer);
    writeJson(JsonText::check(longListing(), kDepth), out);
    setRelayPieceHook(nullptr);
    EXPECT_TRUE(out.bad());
    EXPECT_LE(pieces, 3);
}

}  // namespace
}  // namespace qx
