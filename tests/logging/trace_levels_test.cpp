/*
 * Tests conversions between three forms of a level: upper-case level names, standard levels 0..6
 * with 7 for NOT_SET, and log4cplus numbers in steps of 10000 with -1 for not set. It also tests
 * the ERROR record written when a standard level is out of range.
 */
#include "logging/trace_levels.h"

#include <gtest/gtest.h>
#include <log4cplus/logger.h>

#include "log_capture.h"
#include "logging/trace_library.h"

namespace qx::logging {
namespace {

// Names match only exactly: lower case, mixed case, padded, empty or unknown names give standard 7
// but library 60000 (OFF). Only "NOT_SET" itself gives -1.
TEST(TraceLevelsTest, NameConversions) {
    struct Case {
        const char* name;
        StandardLogLevel standard;
        int library;
    };
    const Case cases[] = {
        {"TRACE", 0, 0},     {"DEBUG", 1, 10000},   {"INFO", 2, 20000},  {"WARN", 3, 30000},
        {"ERROR", 4, 40000}, {"FATAL", 5, 50000},   {"OFF", 6, 60000},   {"NOT_SET", 7, -1},
        {"debug", 7, 60000}, {"Info", 7, 60000},    {" INFO", 7, 60000}, {"INFO ", 7, 60000},
        {"", 7, 60000},      {"WARNING", 7, 60000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(convertLoglevelStringToStandard(c.name), c.standard) << c.name;
        EXPECT_EQ(convertLoglevelStringToLoggerLibraryLevel(c.name), c.library) << c.name;
    }
}

// Every standard level 0..7 survives the trip through the library number, and any standard level
// above 7 gives -1.
TEST(TraceLevelsTest, StandardLevelsRoundTripAndOutOfRangeGivesNotSet) {
    for (StandardLogLevel level = 0; level <= 7; ++level) {
        EXPECT_EQ(
            convertLoggerLibraryToSimpleLogLevel(convertStandardLogLevelToLoggerLibraryType(level)),
            level);
    }
    EXPECT_EQ(convertStandardLogLevelToLoggerLibraryType(4), 40000);
    EXPECT_EQ(convertStandardLogLevelToLoggerLibraryType(7), -1);
    EXPECT_EQ(convertStandardLogLevelToLoggerLibraryType(8), -1);
    EXPECT_EQ(convertStandardLogLevelToLoggerLibraryType(4294967295u), -1);
}

// Only exact steps convert. 15000, 1, 70000 and negative numbers all give 7, and -1 gives 7 as
// NOT_SET.
TEST(TraceLevelsTest, OnlyExactLibraryStepsHaveAStandardLevel) {
    EXPECT_EQ(convertLoggerLibraryToSimpleLogLevel(60000), 6u);
    EXPECT_EQ(convertLoggerLibraryToSimpleLogLevel(0), 0u);
    for (int value : {15000, -1, 70000, -10000, 1}) {
        EXPECT_EQ(convertLoggerLibraryToSimpleLogLevel(value), 7u) << value;
    }
}

TEST(TraceLevelsTest, LevelNames) {
    EXPECT_EQ(convertStandardLogLeveltoString(0), "TRACE");
    EXPECT_EQ(convertStandardLogLeveltoString(6), "OFF");
    EXPECT_EQ(convertStandardLogLeveltoString(7), "NOT_SET");
    EXPECT_EQ(convertStandardLogLeveltoString(8), "INVALID_TYPE");
}

// Level 7 converts to -1 without an error, while 8 and 4294967295 each write an ERROR record
// before their Convert record. That makes 1 + 2 + 2 = 5 records, and the largest value is printed
// as -1.
TEST(TraceLevelsTest, InvalidStandardLevelIsReportedOnceBeforeTheConversionRecord) {
    startTraceLibrary();
    test::CaptureAppender& capture = test::captureRootRecords();
    log4cplus::Logger::getRoot().setLogLevel(log4cplus::TRACE_LOG_LEVEL);

    convertStandardLogLevelToLoggerLibraryType(7);
    convertStandardLogLevelToLoggerLibraryType(8);
    convertStandardLogLevelToLoggerLibraryType(4294967295u);

    ASSERT_EQ(capture.records.size(), 5u);
    EXPECT_EQ(capture.records[0].message, "Convert 7 to -1");
    EXPECT_EQ(capture.records[1].message, "Invalid standard level 8");
    EXPECT_EQ(capture.records[1].level, log4cplus::ERROR_LOG_LEVEL);
    EXPECT_EQ(capture.records[2].message, "Convert 8 to -1");
    EXPECT_EQ(capture.records[3].message, "Invalid standard level -1");
    for (const test::CapturedRecord& record : capture.records) {
        EXPECT_EQ(record.area, "LOGGER_AREA_MAIN");
    }
}

}  // namespace
}  // namespace qx::logging
