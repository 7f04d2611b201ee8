/*
 * Tests TRACE_LOG statements over log4cplus. It covers the file layout, escaping of control bytes,
 * per-area level filtering, which happens before any argument is evaluated, and registration of
 * the tool's areas by the first statement. It also covers the fallback for wide text that cannot
 * be converted, exceptions thrown by arguments, silence after shutdown, and registerAreas' parsing
 * of a definition list. Each test resets with startTraceLibrary. It then either calls initialize
 * with a log path and reads the file back, or attaches a capture appender to root and inspects the
 * records.
 */
#include "logging/trace_log.h"

#include <algorithm>
#include <clocale>
#include <cstring>
// GCC 12 reports a false maybe-uninitialized inside <regex> when built with the sanitizers.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <regex>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#include <stdexcept>

#include <gtest/gtest.h>
#include <log4cplus/logger.h>

#include "log_capture.h"
#include "logging/trace_library.h"
#include "logging/trace_setup.h"

// Every TRACE_LOG in this file writes under this area, and its statements are what register the
// tool's areas.
QX_TRACE_AREA("KVELQXTOOLS_AREA_QX_TOOLS");

namespace qx::logging {
namespace {

using test::captureRootRecords;
using test::currentAreaNames;

bool areaExists(const std::string& name) {
    const std::vector<std::string> names = currentAreaNames();
    return std::find(names.begin(), names.end(), name) != names.end();
}

int countedArgument(int& evaluations) {
    ++evaluations;
    return evaluations;
}

// Throws during argument evaluation, which happens only when the statement's level passes the
// filter.
const char* throwingArgument() { throw std::runtime_error("argument failed"); }

// The name is longer than the 60 characters the layout keeps, so the cut can be measured.
void aFunctionWhoseNameIsMuchLongerThanSixtyCharactersSoTheLayoutCutsItShort() {
    TRACE_LOG(INFO, "long function %d", 7);
}

// The thirteen areas, in the order the tool's definition list names them.
const char* const kToolAreas[] = {
    "KVELQXTOOLS_AREA_QX_TOOLS",
    "MIVO_APP_COMMON_AREA_CONFIGMNG",
    "KVELQXTOOLS_AREA_QX_CONFIG",
    "KVELQXTOOLS_AREA_WHITEMARK",
    "KVELQXTOOLS_AREA_PROTECTION_AGENT",
    "KVELQXTOOLS_AREA_USERINTERFACE",
    "KVELQXTOOLS_AREA_URLFILTERING",
    "KVELQXTOOLS_AREA_LOGGINGS",
    "KVELQXTOOLS_AREA_STATUS",
    "KVELQXTOOLS_AREA_ANTIVIRUS",
    "KVELQXTOOLS_AREA_NETWORK",
    "KVELQXTOOLS_AREA_PRODUCT",
    "KVELQXTOOLS_AREA_VPN",
};

// The expected list joins each area as WPP_DEFINE_BIT(name), separated by single spaces.
TEST(TraceLogTest, ToolDefinitionListNamesThirteenAreasIn561Characters) {
    EXPECT_EQ(std::strlen(kToolAreaDefinitionList), 561u);
    std::string expected;
    for (const char* area : kToolAreas) {
        expected += std::string(expected.empty() ? "" : " ") + "WPP_DEFINE_BIT(" + area + ")";
    }
    EXPECT_EQ(kToolAreaDefinitionList, expected);
}

// Each line holds a date, a time with milliseconds, two parenthesised numbers (the second padded),
// the level padded to five characters ("INFO "), the area and the function in brackets, the
// message, and source file:line. TestBody is the function gtest generates for the test.
TEST(TraceLogTest, RecordsInTheFileFollowTheLayout) {
    test::TempDir dir;
    const std::string path = dir.file("log/qx-tool-support.log");
    startTraceLibrary();
    initialize(0, nullptr, path.c_str(), false, true, true);

    TRACE_LOG(DEBUG, "ENTER with %s", "value");
    TRACE_LOG(INFO, "count %u of %d", 3u, 4);
    aFunctionWhoseNameIsMuchLongerThanSixtyCharactersSoTheLayoutCutsItShort();

    const std::vector<std::string> lines = test::readLines(path);
    ASSERT_EQ(lines.size(), 3u);
    const std::string stamp = R"(\d\d/\d\d/\d\d \d\d:\d\d:\d\d:\d{3} \(\d+\) \(\d+ *\) )";
    const std::string area = R"( \[KVELQXTOOLS_AREA_QX_TOOLS\] )";
    EXPECT_TRUE(std::regex_match(
        lines[0], std::regex(stamp + "DEBUG" + area +
                             R"(\[TestBody\] ENTER with value \(trace_log_test\.cpp:\d+\))")))
        << lines[0];
    EXPECT_TRUE(std::regex_match(
        lines[1], std::regex(stamp + "INFO " + area +
                             R"(\[TestBody\] count 3 of 4 \(trace_log_test\.cpp:\d+\))")))
        << lines[1];
    // The function name is cut to 60 characters.
    std::smatch match;
    ASSERT_TRUE(
        std::regex_match(lines[2], match,
                         std::regex(stamp + "INFO " + area +
                                    R"(\[([^\]]*)\] long function 7 \(trace_log_test\.cpp:\d+\))")))
        << lines[2];
    // A 60-character match shows the cut; the full function name is longer.
    EXPECT_EQ(match[1].length(), 60);
}

// Text from outside (a server's answer, a file name) cannot reach the terminal or the log as
// control bytes, nor split a record into lines of its own.
TEST(TraceLogTest, EveryRecordIsOneLineOfPrintableText) {
    test::TempDir dir;
    const std::string path = dir.file("log/qx-tool-support.log");
    startTraceLibrary();
    initialize(0, nullptr, path.c_str(), false, true, true);

    // Without escaping, the CR LF would start a forged record on a line of its own, and the ESC
    // sequences would act on a terminal. The format's trailing "\n" is dropped.
    const std::string answer = "hello \x1b]0;TITLE\x07\x1b[2J\r\n01/01/25 forged record\xc2\x9b";
    TRACE_LOG(DEBUG, "Recv data: %s\n", answer.c_str());

    const std::string text = test::readFile(path);
    ASSERT_EQ(test::readLines(path).size(), 1u) << text;
    EXPECT_NE(text.find("Recv data: hello \\x1b]0;TITLE\\x07\\x1b[2J\\r\\n01/01/25 forged "
                        "record\\xc2\\x9b ("),
              std::string::npos)
        << text;
    // The bound skips the file's final byte, the newline that ends the one record.
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        EXPECT_TRUE(byte >= 0x20 && byte < 0x7f) << "byte " << int(byte) << " at " << i;
    }
}

// A null log path and root at OFF. The statement evaluates nothing, yet it still registers all
// thirteen areas.
TEST(TraceLogTest, FirstStatementRegistersTheAreasEvenWhenTracingIsOff) {
    startTraceLibrary();
    initialize(0, nullptr, nullptr, false, false, true);  // root OFF
    for (const char* area : kToolAreas) {
        ASSERT_FALSE(areaExists(area)) << area;
    }
    int evaluations = 0;
    TRACE_LOG(DEBUG, "value %d", countedArgument(evaluations));

    EXPECT_TRUE(areasRegistered.load());
    EXPECT_EQ(evaluations, 0);
    for (const char* area : kToolAreas) {
        EXPECT_TRUE(areaExists(area)) << area;
        // Registered areas have no level of their own.
        EXPECT_EQ(log4cplus::Logger::getInstance(area).getLogLevel(), log4cplus::NOT_SET_LOG_LEVEL);
    }
}

TEST(TraceLogTest, LaterStatementsDoNotRegisterAgain) {
    startTraceLibrary();
    // With the flag already set, only the statement's own area is looked up, so no other tool area
    // appears.
    areasRegistered = true;  // as after this file's first statement
    TRACE_LOG(DEBUG, "second statement");
    EXPECT_TRUE(areaExists("KVELQXTOOLS_AREA_QX_TOOLS"));  // its own look-up
    EXPECT_FALSE(areaExists("KVELQXTOOLS_AREA_VPN"));
}

// With root OFF and the area at WARN, DEBUG and INFO skip their arguments, so the counter reaches
// 1 and 2 only in the WARN and ERROR records.
TEST(TraceLogTest, LevelFilterPerArea) {
    startTraceLibrary();
    test::CaptureAppender& capture = captureRootRecords();
    log4cplus::Logger::getRoot().setLogLevel(log4cplus::OFF_LOG_LEVEL);
    log4cplus::Logger::getInstance("KVELQXTOOLS_AREA_QX_TOOLS")
        .setLogLevel(log4cplus::WARN_LOG_LEVEL);

    int evaluations = 0;
    TRACE_LOG(DEBUG, "debug %d", countedArgument(evaluations));
    TRACE_LOG(INFO, "info %d", countedArgument(evaluations));
    TRACE_LOG(WARN, "warn %d", countedArgument(evaluations));
    TRACE_LOG(ERROR, "error %d", countedArgument(evaluations));

    EXPECT_EQ(evaluations, 2);
    ASSERT_EQ(capture.records.size(), 2u);
    EXPECT_EQ(capture.records[0].message, "warn 1");
    EXPECT_EQ(capture.records[0].level, log4cplus::WARN_LOG_LEVEL);
    EXPECT_EQ(capture.records[1].message, "error 2");
    EXPECT_EQ(capture.records[1].function, "TestBody");
}

// In the C locale, é cannot be converted to narrow text. That record becomes the fallback message
// at ERROR, and the next statement is unaffected.
TEST(TraceLogTest, UnconvertibleWideTextGivesTheFallbackMessage) {
    std::setlocale(LC_ALL, "C");
    startTraceLibrary();
    test::CaptureAppender& capture = captureRootRecords();
    log4cplus::Logger::getRoot().setLogLevel(log4cplus::TRACE_LOG_LEVEL);

    TRACE_LOG(ERROR, "name %ls", L"caf\u00e9");
    TRACE_LOG(ERROR, "after %s", "fallback");

    ASSERT_EQ(capture.records.size(), 2u);
    EXPECT_EQ(capture.records[0].message,
              "INVALID_TRACE_FORMAT. Check wchar_t printing with different locale");
    EXPECT_EQ(capture.records[0].level, log4cplus::ERROR_LOG_LEVEL);
    EXPECT_EQ(capture.records[1].message, "after fallback");
}

// The exception is caught inside the statement. No record is written and execution continues past
// it.
TEST(TraceLogTest, ExceptionInAStatementIsSwallowed) {
    startTraceLibrary();
    test::CaptureAppender& capture = captureRootRecords();
    log4cplus::Logger::getRoot().setLogLevel(log4cplus::TRACE_LOG_LEVEL);

    bool reachedAfter = false;
    EXPECT_NO_THROW({
        TRACE_LOG(DEBUG, "%s", throwingArgument());
        reachedAfter = true;
    });
    EXPECT_TRUE(reachedAfter);
    EXPECT_TRUE(capture.records.empty());
}

// After shutdown, statements neither evaluate their arguments nor register areas.
TEST(TraceLogTest, NothingIsLoggedAfterShutdown) {
    startTraceLibrary();
    log4cplus::Logger::getRoot().setLogLevel(log4cplus::TRACE_LOG_LEVEL);
    shutdownTraceLibrary();
    shutdownTraceLibrary();  // a second call is harmless
    EXPECT_TRUE(isTraceShutDown());

    int evaluations = 0;
    TRACE_LOG(ERROR, "late %d", countedArgument(evaluations));
    EXPECT_EQ(evaluations, 0);
    EXPECT_FALSE(areasRegistered.load());
}

struct RegisterCase {
    const char* list;
    std::vector<std::string> created;
};

void PrintTo(const RegisterCase& c, std::ostream* out) { *out << '"' << c.list << '"'; }

class RegisterAreasTest : public testing::TestWithParam<RegisterCase> {};

// Names are sorted because the order of currentAreaNames is not part of the contract.
TEST_P(RegisterAreasTest, CreatesTheNamedAreas) {
    registerAreas(GetParam().list);
    std::vector<std::string> names = currentAreaNames();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, GetParam().created);
}

// Each space-separated item yields at most one name: the text after its first '(' up to a ')', or
// to the item's end. An item with no '(' or an empty name yields none, which is why "(E)(F)" gives
// only E.
INSTANTIATE_TEST_SUITE_P(
    Lists, RegisterAreasTest,
    testing::Values(RegisterCase{"", {}},
                    RegisterCase{"WPP_DEFINE_BIT(A) WPP_DEFINE_BIT(B)", {"A", "B"}},
                    RegisterCase{"NOPAREN WPP_DEFINE_BIT() X(C)", {"C"}},
                    RegisterCase{"X(A)  X(B) ", {"A", "B"}},  // empty items skipped
                    RegisterCase{"X(UNCLOSED Y(D)tail", {"D", "UNCLOSED"}},
                    RegisterCase{"(E)(F)", {"E"}}));

}  // namespace
}  // namespace qx::logging
