/*
 * Tests pin down the exact bytes the result printer writes to standard output and the JSON members
 * it fills in. Each printing test captures cout with CoutCapture, calls one print function and
 * compares the whole text: keys sorted, two-space indent, and a newline after each object. The
 * fill tests check that the four error members are written as strings into an existing object or
 * map while other entries are kept. They also check that a formatted description is cut to at most
 * 126 bytes of whole UTF-8 characters, and that invalid UTF-8 comes out as U+FFFD bytes instead of
 * throwing.
 */
#include "support/output/result_printer.h"

#include <gtest/gtest.h>

#include <string>

#include "testsupport/cout_capture.h"

namespace qx {
namespace {

using nlohmann::json;

// Expected text of a printed error object: the four keys in sorted order, every value a quoted
// string, then a newline. Values are pasted in raw, so callers must pass text that needs no JSON
// escaping.
std::string errorText(const std::string& code, const std::string& name,
                      const std::string& description, const std::string& extended) {
    return "{\n  \"ErrorCode\": \"" + code + "\",\n  \"ErrorCodeAsString\": \"" + name +
           "\",\n  \"ErrorCodeDescription\": \"" + description + "\",\n  \"ErrorExtendCode\": \"" +
           extended + "\"\n}\n";
}

TEST(PrintResultOk, PrintsThreeLines) {
    test::CoutCapture capture;
    printResultOk();
    EXPECT_EQ(capture.text(), "{\n  \"RESULT\": \"OK\"\n}\n");
}

// Each call prints a complete object of its own, so two calls give two objects back to back.
TEST(PrintResultStatus, PrintsOkOrFailed) {
    test::CoutCapture capture;
    printResultStatus(true);
    printResultStatus(false);
    EXPECT_EQ(capture.text(), "{\n  \"RESULT\": \"OK\"\n}\n{\n  \"RESULT\": \"FAILED\"\n}\n");
}

// The extended text goes with a failure only, and only when there is one.
TEST(PrintResultStatus, ExtendedInformationOnlyOnFailure) {
    test::CoutCapture capture;
    // The extended text is dropped on success and when it is empty; when kept, EXTEND_ERROR_INFO
    // prints before RESULT because keys come out sorted.
    printResultStatus(true, "ignored");
    printResultStatus(false, "");
    printResultStatus(false, "Invalid json format");
    EXPECT_EQ(
        capture.text(),
        "{\n  \"RESULT\": \"OK\"\n}\n{\n  \"RESULT\": \"FAILED\"\n}\n"
        "{\n  \"EXTEND_ERROR_INFO\": \"Invalid json format\",\n  \"RESULT\": \"FAILED\"\n}\n");
}

// Codes and extended codes print as decimal strings. Code 27 and code 4294967295 both get the name
// Unknow_error, and 4294967295 prints as "-1". An extended code of all ones prints as the unsigned
// 18446744073709551615.
TEST(PrintError, ExactBytesForCodesAndExtendedCodes) {
    struct Case {
        ToolStatusCode code;
        std::uint64_t extended;
        const char* codeText;
        const char* name;
        const char* extendedText;
    };
    const Case cases[] = {
        {4, 0, "4", "InvalidParameters", "0"},
        {0, 7, "0", "Success", "7"},
        {26, 0, "26", "CredentialsExpired", "0"},
        {27, 0, "27", "Unknow_error", "0"},
        {4294967295u, 0, "-1", "Unknow_error", "0"},
        {5, static_cast<std::uint64_t>(-1), "5", "ElementNotFound", "18446744073709551615"},
    };
    for (const Case& c : cases) {
        test::CoutCapture capture;
        printError(c.code, "Command is not allowed", c.extended);
        EXPECT_EQ(capture.text(),
                  errorText(c.codeText, c.name, "Command is not allowed", c.extendedText))
            << "code " << c.code;
    }
}

// printError passes the description through as given: the 300 bytes are not cut and "%s" stays
// literal. Cutting and printf formatting happen only in the Format variants.
TEST(PrintError, DescriptionIsNotCutOrFormatted) {
    const std::string longText(300, 'x');
    test::CoutCapture capture;
    printError(1, longText + " %s", 0);
    EXPECT_EQ(capture.text(), errorText("1", "UnknownError", longText + " %s", "0"));
}

// The lone lead byte \xC3 and the byte \xFF each come out as EF BF BD, the UTF-8 form of U+FFFD.
TEST(PrintError, InvalidUtf8IsReplacedNotThrown) {
    test::CoutCapture capture;
    EXPECT_NO_THROW(printError(18, std::string("bad \xC3 and \xFF end"), 0));
    EXPECT_EQ(capture.text(),
              errorText("18", "InternalError", "bad \xEF\xBF\xBD and \xEF\xBF\xBD end", "0"));
}

TEST(PrintErrorFormat, FormatsTheDescription) {
    test::CoutCapture capture;
    printErrorFormat(5, 0, "Cannot find %s (%d)", "quarantine", 3);
    EXPECT_EQ(capture.text(), errorText("5", "ElementNotFound", "Cannot find quarantine (3)", "0"));
}

// An empty formatted text still yields the ErrorCodeDescription member, holding an empty string.
TEST(PrintErrorFormat, EmptyFormattedTextGivesEmptyDescription) {
    test::CoutCapture capture;
    printErrorFormat(1, 0, "%s", "");
    EXPECT_EQ(capture.text(), errorText("1", "UnknownError", "", "0"));
}

// The cut keeps at most 126 bytes and never the first bytes of a split character.
TEST(PrintErrorFormat, CutKeepsAtMost126BytesOfWholeCharacters) {
    struct Case {
        const char* label;
        std::string formatted;
        std::string kept;
    };
    auto repeat = [](const std::string& unit, std::size_t count) {
        std::string out;
        for (std::size_t i = 0; i < count; ++i) out += unit;
        return out;
    };
    const std::string e2 = "\xC3\xA9";          // é
    const std::string e3 = "\xE2\x82\xAC";      // €
    const std::string e4 = "\xF0\x9F\x98\x80";  // 😀
    // Worked cuts: "a" plus two-byte characters gives 1+62*2=125 bytes, with byte 126 the lead of
    // the 63rd character, so 125 bytes are kept. "abc" plus four-byte characters gives 3+30*4=123,
    // with bytes 124 to 126 an unfinished character, so 123 are kept. "ab" plus four-byte
    // characters fills 2+31*4=126 exactly.
    const Case cases[] = {
        {"ascii 200", std::string(200, 'a'), std::string(126, 'a')},
        {"ascii 126", std::string(126, 'b'), std::string(126, 'b')},
        {"ascii 127", std::string(127, 'c'), std::string(126, 'c')},
        {"2-byte on boundary", repeat(e2, 100), repeat(e2, 63)},
        {"2-byte split", "a" + repeat(e2, 100), "a" + repeat(e2, 62)},
        {"3-byte cut after 2 bytes", "a" + repeat(e3, 60), "a" + repeat(e3, 41)},
        {"3-byte cut after lead", "ab" + repeat(e3, 60), "ab" + repeat(e3, 41)},
        {"4-byte cut after lead", "a" + repeat(e4, 40), "a" + repeat(e4, 31)},
        {"4-byte cut after 3 bytes", "abc" + repeat(e4, 40), "abc" + repeat(e4, 30)},
        {"4-byte on boundary", "ab" + repeat(e4, 40), "ab" + repeat(e4, 31)},
        {"short multi-byte kept", repeat(e4, 3), repeat(e4, 3)},
    };
    for (const Case& c : cases) {
        json target = json::object();
        fillErrorJsonFormat(1, 0, target, "%s", c.formatted.c_str());
        EXPECT_EQ(target["ErrorCodeDescription"], c.kept) << c.label;
        EXPECT_LE(target["ErrorCodeDescription"].get<std::string>().size(), 126u) << c.label;
    }
}

TEST(PrintErrorFormat, CutAtInvalidTextStillPrints) {
    // A lone lead byte right before the cut is dropped; invalid bytes before it
    // are left to the serialiser's replacement.
    const std::string formatted = "\xFF" + std::string(124, 'x') + "\xE2\x82\xAC";
    // The input is 128 bytes. A cut at 126 leaves \xFF, 124 x and the lead \xE2. Dropping that
    // lead leaves 125 bytes, and the printer then replaces \xFF.
    test::CoutCapture capture;
    printErrorFormat(1, 0, "%s", formatted.c_str());
    EXPECT_EQ(capture.text(),
              errorText("1", "UnknownError", "\xEF\xBF\xBD" + std::string(124, 'x'), "0"));
}

// ErrorCode "99" is overwritten and the numeric ErrorExtendCode 5 becomes the string "2". RESULT,
// which is not an error member, stays.
TEST(FillErrorJson, KeepsOtherMembersAndReplacesErrorMembers) {
    json target = {{"RESULT", "OK"}, {"ErrorCode", "99"}, {"ErrorExtendCode", 5}};
    fillErrorJson(4, "bad", 2, target);
    EXPECT_EQ(target, json({{"RESULT", "OK"},
                            {"ErrorCode", "4"},
                            {"ErrorCodeAsString", "InvalidParameters"},
                            {"ErrorCodeDescription", "bad"},
                            {"ErrorExtendCode", "2"}}));
}

// A default-constructed (null) json is turned into an object holding only the four error members.
TEST(FillErrorJson, NullTargetBecomesTheErrorObject) {
    json target;
    fillErrorJson(12, "state", 0, target);
    EXPECT_EQ(target, json({{"ErrorCode", "12"},
                            {"ErrorCodeAsString", "InvalidState"},
                            {"ErrorCodeDescription", "state"},
                            {"ErrorExtendCode", "0"}}));
}

// nlohmann::json throws type_error 305 when operator[] is used with a key on a non-object. The
// target still equals its copy afterwards, so nothing was written before the throw.
TEST(FillErrorJson, NonObjectTargetThrowsAndStaysUnchanged) {
    for (json target : {json("text"), json::array({1, 2}), json(3)}) {
        const json before = target;
        try {
            fillErrorJson(1, "x", 0, target);
            ADD_FAILURE() << "no exception for " << before.dump();
        } catch (const json::type_error& e) {
            EXPECT_EQ(e.id, 305);
        }
        EXPECT_EQ(target, before);
    }
}

// The description goes through printf-style formatting with the extra arguments; here %u takes an
// unsigned value.
TEST(FillErrorJsonFormat, StoresFormattedDescription) {
    json target = {{"RESULT", "OK"}};
    fillErrorJsonFormat(17, 3, target, "host %s port %u", "example", 443u);
    EXPECT_EQ(target, json({{"RESULT", "OK"},
                            {"ErrorCode", "17"},
                            {"ErrorCodeAsString", "ConnectionError"},
                            {"ErrorCodeDescription", "host example port 443"},
                            {"ErrorExtendCode", "3"}}));
}

// The map variant writes the same four string values as the JSON one, including "-1" for code
// 4294967295, and leaves other keys alone.
TEST(FillErrorMap, ReplacesTheFourKeysAndKeepsOthers) {
    std::map<std::string, std::string> target = {{"ErrorCode", "old"},
                                                 {"ErrorCodeAsString", "old"},
                                                 {"ErrorCodeDescription", "old"},
                                                 {"ErrorExtendCode", "old"},
                                                 {"Other", "kept"}};
    fillErrorMap(4294967295u, "new", 1, target);
    const std::map<std::string, std::string> expected = {{"ErrorCode", "-1"},
                                                         {"ErrorCodeAsString", "Unknow_error"},
                                                         {"ErrorCodeDescription", "new"},
                                                         {"ErrorExtendCode", "1"},
                                                         {"Other", "kept"}};
    EXPECT_EQ(target, expected);
}

TEST(PrintJson, SortedIndentedNonAsciiKeptThenNewline) {
    const json document = {{"zeta", 1}, {"alpha", {{"b", true}, {"a", json::array({"\xC3\xA9"})}}}};
    test::CoutCapture capture;
    printJson(document);
    EXPECT_EQ(capture.text(),
              "{\n  \"alpha\": {\n    \"a\": [\n      \"\xC3\xA9\"\n    ],\n    \"b\": true\n  "
              "},\n  \"zeta\": 1\n}\n");
}

// An indent of 4 gives four-space levels with no trailing newline. An indent of -1 gives the
// compact form with no blanks after colons or commas. In both, the invalid byte \xC3 is replaced
// with U+FFFD.
TEST(DumpJson, IndentAndCompactForms) {
    const json document = {{"CMD", "CMD_GET_STATUS"}, {"OPT", 1}, {"bad", std::string("\xC3")}};
    EXPECT_EQ(
        dumpJson(document, 4),
        "{\n    \"CMD\": \"CMD_GET_STATUS\",\n    \"OPT\": 1,\n    \"bad\": \"\xEF\xBF\xBD\"\n}");
    EXPECT_EQ(dumpJson(document, -1),
              "{\"CMD\":\"CMD_GET_STATUS\",\"OPT\":1,\"bad\":\"\xEF\xBF\xBD\"}");
}

}  // namespace
}  // namespace qx
