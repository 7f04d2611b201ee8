/*
 * Tests the area layer over log4cplus loggers. setAreas applies a comma-separated "name:level"
 * specification to the loggers that exist. A '*' at either end of a name matches by prefix or
 * suffix, and ALL reaches every area. getAreas, getAreaLevel and getAreasFormatted read levels
 * back as standard numbers 0..7. splitString and the two format helpers convert between text and
 * AreaLevelMap without touching any logger. Tests that use loggers call startTraceLibrary first,
 * then create loggers with log4cplus::Logger::getInstance so that patterns have something to
 * match. Records are read through a capture appender on root, with root set to TRACE.
 */
#include "logging/trace_areas.h"

#include <algorithm>

#include <gtest/gtest.h>
#include <log4cplus/logger.h>

#include "log_capture.h"
#include "logging/trace_library.h"

namespace qx::logging {
namespace {

using test::currentAreaNames;

// No tool area exists yet, so TYXXIPC*:6 matches nothing and creates nothing. Only the logger
// area, which setAreas' own records bring into being, is present, and ALL:0 gives it level 0.
TEST(TraceAreasTest, StartupSpecificationBeforeAnyStatementOnlyReachesTheLoggerArea) {
    startTraceLibrary();
    setAreas("ALL:0,TYXXIPC*:6");
    EXPECT_EQ(currentAreaNames(), std::vector<std::string>{"LOGGER_AREA_MAIN"});
    EXPECT_EQ(getAreaLevel("LOGGER_AREA_MAIN"), 0u);
}

// A specification applied to the existing areas A_ONE, A_TWO and B_ONE (no own level).
struct SpecCase {
    const char* spec;
    AreaLevelMap ownLevels;  // own level of every area afterwards, 7 for none
};

void PrintTo(const SpecCase& c, std::ostream* out) { *out << '"' << c.spec << '"'; }

// Each SpecCase runs as its own test, and PrintTo shows the specification text in the test's name.
class SetAreasTest : public testing::TestWithParam<SpecCase> {};

// The three loggers must exist before setAreas, because patterns only reach existing areas.
// LOGGER_AREA_MAIN is left out of the comparison because setAreas' own records create it.
TEST_P(SetAreasTest, SetsOwnLevels) {
    startTraceLibrary();
    for (const char* name : {"A_ONE", "A_TWO", "B_ONE"}) {
        log4cplus::Logger::getInstance(name);
    }
    setAreas(GetParam().spec);

    AreaLevelMap actual;
    for (const std::string& name : currentAreaNames()) {
        if (name != "LOGGER_AREA_MAIN") {
            actual[name] = getAreaLevel(name);
        }
    }
    EXPECT_EQ(actual, GetParam().ownLevels);
    EXPECT_EQ(log4cplus::Logger::getRoot().getLogLevel(), log4cplus::DEBUG_LOG_LEVEL);  // untouched
}

// Items apply left to right and a later one overrides an earlier one: "ALL:1,A_*:6" leaves B_ONE
// at 1 and both A_ areas at 6. A trailing '*' is a prefix match, so "A_*" reaches A_ONE and A_TWO
// but not B_ONE. An item without a colon, or with two, is skipped. A non-numeric level reads as 0,
// and " 3x" reads as 3. Level 7 or higher, or below 0, converts to -1 and so clears the area's own
// level.
INSTANTIATE_TEST_SUITE_P(
    Specs, SetAreasTest,
    testing::Values(
        SpecCase{"A_ONE:2", {{"A_ONE", 2}, {"A_TWO", 7}, {"B_ONE", 7}}},
        SpecCase{"ALL:3", {{"A_ONE", 3}, {"A_TWO", 3}, {"B_ONE", 3}}},
        SpecCase{"A_*:4", {{"A_ONE", 4}, {"A_TWO", 4}, {"B_ONE", 7}}},
        SpecCase{"*ONE:5", {{"A_ONE", 5}, {"A_TWO", 7}, {"B_ONE", 5}}},
        SpecCase{"*_*:1", {{"A_ONE", 1}, {"A_TWO", 1}, {"B_ONE", 1}}},  // every '*' removed
        SpecCase{"*:1", {{"A_ONE", 1}, {"A_TWO", 1}, {"B_ONE", 1}}},
        SpecCase{"ZZ*:1", {{"A_ONE", 7}, {"A_TWO", 7}, {"B_ONE", 7}}},  // creates nothing
        // '*' only in the middle is an exact name; exact names are created.
        SpecCase{"A*ONE:1", {{"A*ONE", 1}, {"A_ONE", 7}, {"A_TWO", 7}, {"B_ONE", 7}}},
        SpecCase{"NEW:2", {{"A_ONE", 7}, {"A_TWO", 7}, {"B_ONE", 7}, {"NEW", 2}}},
        SpecCase{" A_ONE:2", {{" A_ONE", 2}, {"A_ONE", 7}, {"A_TWO", 7}, {"B_ONE", 7}}},
        // Malformed items are skipped, the others still apply.
        SpecCase{"A_ONE,A_TWO:1:2,,B_ONE:3,", {{"A_ONE", 7}, {"A_TWO", 7}, {"B_ONE", 3}}},
        SpecCase{"A_ONE:x", {{"A_ONE", 0}, {"A_TWO", 7}, {"B_ONE", 7}}},
        SpecCase{"A_ONE: 3x", {{"A_ONE", 3}, {"A_TWO", 7}, {"B_ONE", 7}}},
        // Levels outside 0..6 leave the area without a level of its own.
        SpecCase{"ALL:2,A_ONE:7,A_TWO:9,B_ONE:-1", {{"A_ONE", 7}, {"A_TWO", 7}, {"B_ONE", 7}}},
        SpecCase{"A_ONE:1,A_ONE:4", {{"A_ONE", 4}, {"A_TWO", 7}, {"B_ONE", 7}}},
        SpecCase{"ALL:1,A_*:6", {{"A_ONE", 6}, {"A_TWO", 6}, {"B_ONE", 1}}}));

// Trace of "*ONE:2,bad,A_ONE:9". The first item converts 2 to 20000 and sets A_ONE, the only area
// ending in ONE. "bad" has no colon, so only its split record appears. Level 9 is first reported
// invalid, then converted to -1 and set.
TEST(TraceAreasTest, SetAreasWritesItsRecords) {
    startTraceLibrary();
    test::CaptureAppender& capture = test::captureRootRecords();
    log4cplus::Logger::getRoot().setLogLevel(log4cplus::TRACE_LOG_LEVEL);
    log4cplus::Logger::getInstance("A_ONE");

    setAreas("*ONE:2,bad,A_ONE:9");

    const std::vector<std::string> expected = {
        "ENTER with *ONE:2,bad,A_ONE:9",
        "Splitted string \"*ONE:2\"",
        "Splitted string with Area \"*ONE\" and Level \"2\"",
        "Convert 2 to 20000",
        "Set area \"A_ONE\" with level 20000",
        "Splitted string \"bad\"",
        "Splitted string \"A_ONE:9\"",
        "Splitted string with Area \"A_ONE\" and Level \"9\"",
        "Invalid standard level 9",
        "Convert 9 to -1",
        "Set area \"A_ONE\" with level -1",
        "EXIT",
    };
    EXPECT_EQ(capture.messagesOf("LOGGER_AREA_MAIN"), expected);
}

// Every record of setAreas names it, those of the item reading and of each branch included;
// only the level conversion writes under its own name.
TEST(TraceAreasTest, SetAreasRecordsCarryItsName) {
    startTraceLibrary();
    test::CaptureAppender& capture = test::captureRootRecords();
    log4cplus::Logger::getRoot().setLogLevel(log4cplus::TRACE_LOG_LEVEL);
    log4cplus::Logger::getInstance("A_ONE");

    setAreas("ALL:1,*ONE:2,A_TWO:3,bad");

    std::size_t checked = 0;
    for (const test::CapturedRecord& record : capture.records) {
        // Records that start with "Convert " come from the level conversion and carry its own
        // function name, so they are not checked here; rfind at position 0 is a starts-with test.
        if (record.area != "LOGGER_AREA_MAIN" || record.message.rfind("Convert ", 0) == 0) {
            continue;
        }
        EXPECT_EQ(record.function, "setAreas") << record.message;
        ++checked;
    }
    // The lower bound counts the records every run writes: ENTER, four "Splitted string" records,
    // three "with Area" records and EXIT make 9, before any Set records.
    EXPECT_GE(checked, 9u);

    // After clearing, formatAreasAsContainer is shown to write exactly two records of its own
    // under the logger area, each named after itself.
    capture.records.clear();
    AreaLevelMap areas;
    formatAreasAsContainer("A:1", areas);
    ASSERT_EQ(capture.messagesOf("LOGGER_AREA_MAIN").size(), 2u);
    for (const test::CapturedRecord& record : capture.records) {
        EXPECT_EQ(record.function, "formatAreasAsContainer") << record.message;
    }
}

// "B" is skipped for lacking a colon, and A's later 4 replaces 1. ALL is stored literally, not
// expanded. -1 is kept as the unsigned 4294967295, "x" reads as 0, and OLD survives because the
// map is added to, not cleared.
TEST(TraceAreasTest, FormatAreasAsContainerKeepsLastItemAndExistingEntries) {
    AreaLevelMap areas{{"OLD", 3}};
    formatAreasAsContainer("A:1,B,A:4,ALL:2,C:-1,D:x", areas);
    const AreaLevelMap expected{{"A", 4}, {"ALL", 2}, {"C", 4294967295u}, {"D", 0}, {"OLD", 3}};
    EXPECT_EQ(areas, expected);
}

// Entries come out in name order, whatever order they were given in; an empty map gives an empty
// string.
TEST(TraceAreasTest, FormatContainerAsAreas) {
    EXPECT_EQ(formatContainerAsAreas({{"B", 4}, {"A", 1}}), "A:1,B:4");
    EXPECT_EQ(formatContainerAsAreas({}), "");
}

// getAreas gives effective levels: X has INFO of its own (2) and Y inherits root's WARN (3). It
// overwrites Y:0, keeps KEPT, and leaves out root.
TEST(TraceAreasTest, ReadsEffectiveAndOwnLevels) {
    startTraceLibrary();
    log4cplus::Logger::getRoot().setLogLevel(log4cplus::WARN_LOG_LEVEL);
    log4cplus::Logger::getInstance("X").setLogLevel(log4cplus::INFO_LOG_LEVEL);
    log4cplus::Logger::getInstance("Y");

    AreaLevelMap areas{{"Y", 0}, {"KEPT", 5}};
    getAreas(areas);
    EXPECT_EQ(areas, (AreaLevelMap{{"KEPT", 5}, {"X", 2}, {"Y", 3}}));

    // Its ENTER record creates the logger area before the areas are read.
    EXPECT_EQ(getAreasFormatted(), "LOGGER_AREA_MAIN:3,X:2,Y:3");

    // getAreaLevel reports only an area's own level, 7 when there is none. It does not create a
    // MISSING area.
    EXPECT_EQ(getAreaLevel("X"), 2u);
    EXPECT_EQ(getAreaLevel("Y"), 7u);
    EXPECT_EQ(getAreaLevel("MISSING"), 7u);
    const std::vector<std::string> names = currentAreaNames();
    EXPECT_EQ(std::count(names.begin(), names.end(), "MISSING"), 0);
}

// The 600-character name is cut to 510. Root at OFF shows the logger area as 6.
TEST(TraceAreasTest, FormattedEntriesAreCutAt510Characters) {
    startTraceLibrary();
    log4cplus::Logger::getRoot().setLogLevel(log4cplus::OFF_LOG_LEVEL);
    const std::string longName(600, 'N');
    log4cplus::Logger::getInstance(longName);
    EXPECT_EQ(getAreasFormatted(), "LOGGER_AREA_MAIN:6," + std::string(510, 'N'));
}

// Standard level 2 maps to log4cplus INFO.
TEST(TraceAreasTest, RootLevel) {
    startTraceLibrary();
    setRootLevel(2);
    EXPECT_EQ(getRootLevel(), 2u);
    EXPECT_EQ(log4cplus::Logger::getRoot().getLogLevel(), log4cplus::INFO_LOG_LEVEL);
    setRootLevel(6);
    EXPECT_EQ(getRootLevel(), 6u);
}

// A trailing empty item is dropped but inner ones are kept: ",a,,b," gives four items and ","
// gives one. Spaces are kept as they are.
TEST(TraceAreasTest, SplitString) {
    using V = std::vector<std::string>;
    EXPECT_EQ(splitString("", ','), V{});
    EXPECT_EQ(splitString("a,b", ','), (V{"a", "b"}));
    EXPECT_EQ(splitString(",a,,b,", ','), (V{"", "a", "", "b"}));
    EXPECT_EQ(splitString(" a , b", ','), (V{" a ", " b"}));
    EXPECT_EQ(splitString(",", ','), V{""});
}

}  // namespace
}  // namespace qx::logging
