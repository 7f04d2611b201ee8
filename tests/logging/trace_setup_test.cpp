/*
 * Checks how the trace setup functions configure log4cplus's root logger. They attach a console
 * appender and a file appender, looked up here as "console_appender" and "file_appender", and set
 * their thresholds and the root level. Settings come either from explicit arguments or from the
 * TORVO_TRACING_ variables. The fixture clears those variables and then calls startTraceLibrary
 * before each test, so values set by one test never reach the next. Each test drives the setup
 * functions, reads thresholds and levels back through log4cplus, and inspects the files written
 * under a temporary directory.
 */
#include "logging/trace_setup.h"

#include <cstdlib>

#include <gtest/gtest.h>
#include <log4cplus/logger.h>

#include "log_capture.h"
#include "logging/trace_library.h"
#include "logging/trace_log.h"

// TRACE_LOG records in this file carry this area, which is the bracketed name the console and file
// assertions below look for.
QX_TRACE_AREA("KVELQXTOOLS_AREA_STATUS");

namespace qx::logging {
namespace {

// Repeats the area name so tests can fetch the same log4cplus logger and read its level.
const char kArea[] = "KVELQXTOOLS_AREA_STATUS";

log4cplus::Logger root() { return log4cplus::Logger::getRoot(); }

// The pointer returned by getAppender is used directly, so callers only ask for an appender they
// expect to be attached to the root.
log4cplus::LogLevel thresholdOf(const std::string& appender) {
    return root().getAppender(appender)->getThreshold();
}

// Counts the root's appenders, so a test can show that setting up again attaches no second copy.
std::size_t appenderCount() { return root().getAllAppenders().size(); }

// Writes records of about 1 KiB under another area until 'bytes' have been written.
void writeBytes(std::size_t bytes) {
    // A separate logger has no level of its own and inherits through the root, so its records
    // reach the root's file appender without touching the traced area.
    const log4cplus::Logger area = log4cplus::Logger::getInstance("FILLER");
    const std::string text(1000, 'x');
    // The loop stops once at least 'bytes' have gone out: 1200 * 1024 = 1228800 bytes take 1229
    // records of 1000 characters, each a bit longer on disk once the layout is added.
    for (std::size_t written = 0; written < bytes; written += text.size()) {
        area.log(log4cplus::ERROR_LOG_LEVEL, text);
    }
}

class TraceSetupTest : public testing::Test {
  protected:
    void SetUp() override {
        // Tests set these with setenv, and the process keeps them, so each test starts with all
        // five unset.
        for (const char* name :
             {"TORVO_TRACING_MAX_LOG_FILES_BACKUPS", "TORVO_TRACING_CONSOLE_ENABLED",
              "TORVO_TRACING_ENABLED", "TORVO_TRACING_FLUSH", "TORVO_TRACING_AREA"}) {
            unsetenv(name);
        }
        // Called after the variables are cleared, so the library starts without any of them.
        startTraceLibrary();
    }

    // Declared before logPath, so the directory exists when logPath's initializer calls dir.file.
    test::TempDir dir;
    // Sits in a "log" subdirectory that nothing has created yet, so the file appears only if an
    // appender opens it.
    const std::string logPath = dir.file("log/qx-tool-support.log");
};

TEST_F(TraceSetupTest, WithoutOutputsTheConsoleIsClosedAndNothingIsFormatted) {
    // With console and file both off, a console appender still exists at OFF, no file appender is
    // added, and the root is closed.
    initialize(0, nullptr, logPath.c_str(), false, false, true);
    EXPECT_TRUE(hasConsoleAppender());
    EXPECT_EQ(thresholdOf("console_appender"), log4cplus::OFF_LOG_LEVEL);
    EXPECT_FALSE(hasFileAppender());
    EXPECT_EQ(root().getLogLevel(), log4cplus::OFF_LOG_LEVEL);

    bool evaluated = false;
    // The assignment inside the arguments shows whether the macro evaluates them; with the root at
    // OFF it must not, and no file may appear.
    TRACE_LOG(ERROR, "%d", (evaluated = true) ? 1 : 0);
    EXPECT_FALSE(evaluated);
    EXPECT_FALSE(test::fileExists(logPath));
}

TEST_F(TraceSetupTest, FileWithoutPathStillOpensTheRoot) {
    // Asking for a file with a null path still opens the root to TRACE but attaches no file
    // appender; an empty path behaves the same.
    initialize(0, nullptr, nullptr, false, true, true);
    EXPECT_FALSE(hasFileAppender());
    EXPECT_EQ(root().getLogLevel(), log4cplus::TRACE_LOG_LEVEL);

    initialize(0, nullptr, "", false, true, true);
    EXPECT_FALSE(hasFileAppender());
}

TEST_F(TraceSetupTest, SecondInitializeAddsNoAppenderAndKeepsThresholds) {
    initialize(0, nullptr, logPath.c_str(), true, true, true);
    // The second call attaches nothing and keeps both appenders at TRACE, yet it does set the root
    // to OFF.
    initialize(0, nullptr, logPath.c_str(), false, false, true);
    EXPECT_EQ(appenderCount(), 2u);
    EXPECT_EQ(thresholdOf("console_appender"), log4cplus::TRACE_LOG_LEVEL);
    EXPECT_EQ(thresholdOf("file_appender"), log4cplus::TRACE_LOG_LEVEL);
    EXPECT_EQ(root().getLogLevel(), log4cplus::OFF_LOG_LEVEL);
}

TEST_F(TraceSetupTest, ConsoleRecordsGoToStandardOutput) {
    initialize(0, nullptr, nullptr, true, false, true);
    // Both streams are captured so the test can show the record goes to standard output and
    // nothing goes to standard error.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    TRACE_LOG(WARN, "to the console %s", "now");
    std::cout.flush();
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    // The expected text fixes the layout: level padded to five characters, area in brackets,
    // function name (TestBody, from gtest), message, then the source file.
    EXPECT_NE(out.find("WARN  [KVELQXTOOLS_AREA_STATUS] [TestBody] to the console now "
                       "(trace_setup_test.cpp:"),
              std::string::npos)
        << out;
    EXPECT_EQ(err, "");
}

TEST_F(TraceSetupTest, MaxBackupIndexFromEnvironment) {
    // The argument is the fallback returned when the variable is unset.
    EXPECT_EQ(getMaxBackupIndex(1), 1);  // unset
    // A leading integer is taken: leading spaces are skipped and trailing text is ignored ("5x"
    // gives 5). Text without digits, an empty value, or anything outside int ("2147483648",
    // "-2147483649") gives the fallback 1. Zero and negatives within range pass through.
    const std::pair<const char*, int> cases[] = {
        {"5", 5},   {"5x", 5},          {" 7", 7}, {"x", 1}, {"2147483648", 1},
        {"-3", -3}, {"-2147483649", 1}, {"0", 0},  {"", 1},  {"2147483647", 2147483647},
    };
    for (const auto& [text, expected] : cases) {
        setenv("TORVO_TRACING_MAX_LOG_FILES_BACKUPS", text, 1);
        EXPECT_EQ(getMaxBackupIndex(1), expected) << '"' << text << '"';
    }
}

TEST_F(TraceSetupTest, FileAppenderKeepsTheBackupCountOfTheEnvironment) {
    setenv("TORVO_TRACING_MAX_LOG_FILES_BACKUPS", "2", 1);
    addFileAppender(logPath, 1);  // log4cplus raises this to its 200 KiB minimum
    // At 200 KiB a file, 1200 KiB rolls over about six times, more than the two backups allowed,
    // so .1 and .2 must exist and .3 must not.
    writeBytes(1200 * 1024);
    EXPECT_TRUE(test::fileExists(logPath + ".1"));
    EXPECT_TRUE(test::fileExists(logPath + ".2"));
    EXPECT_FALSE(test::fileExists(logPath + ".3"));
}

TEST_F(TraceSetupTest, FileAppenderKeepsOneBackupByDefault) {
    // "many" is not a number, so the fallback of one backup applies.
    setenv("TORVO_TRACING_MAX_LOG_FILES_BACKUPS", "many", 1);
    addFileAppender(logPath, 1);
    writeBytes(1200 * 1024);
    EXPECT_TRUE(test::fileExists(logPath + ".1"));
    EXPECT_FALSE(test::fileExists(logPath + ".2"));
}

TEST_F(TraceSetupTest, EnvironmentAreasWriteToTheFileOnly) {
    // A comma-separated list: each listed area gets its own logger level.
    setenv("TORVO_TRACING_AREA", "KVELQXTOOLS_AREA_STATUS,OTHER_LISTED", 1);
    initializeFromEnvironment(0, nullptr, logPath.c_str());

    EXPECT_EQ(root().getLogLevel(), log4cplus::OFF_LOG_LEVEL);
    EXPECT_EQ(log4cplus::Logger::getInstance(kArea).getLogLevel(), log4cplus::TRACE_LOG_LEVEL);
    EXPECT_EQ(log4cplus::Logger::getInstance("OTHER_LISTED").getLogLevel(),
              log4cplus::TRACE_LOG_LEVEL);
    EXPECT_EQ(thresholdOf("console_appender"), log4cplus::OFF_LOG_LEVEL);
    // NOT_SET puts no filter on the file, so the closed root and the open listed areas alone
    // decide what is written.
    EXPECT_EQ(thresholdOf("file_appender"), log4cplus::NOT_SET_LOG_LEVEL);

    TRACE_LOG(DEBUG, "listed area");
    // Even FATAL from an unlisted area is dropped, because that logger inherits the root's OFF;
    // only the listed record reaches the file.
    log4cplus::Logger::getInstance("KVELQXTOOLS_AREA_VPN")
        .log(log4cplus::FATAL_LOG_LEVEL, "unlisted");
    const std::vector<std::string> lines = test::readLines(logPath);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("[KVELQXTOOLS_AREA_STATUS] [TestBody] listed area"), std::string::npos);
}

TEST_F(TraceSetupTest, EnvironmentSwitchesNeedExactlyTRUE) {
    // Only the exact text "TRUE" switches tracing on; other case, a trailing space or "1" leave it
    // off.
    const std::pair<const char*, bool> cases[] = {
        {"TRUE", true}, {"true", false}, {"TRUE ", false}, {"1", false}};
    for (const auto& [value, on] : cases) {
        setenv("TORVO_TRACING_ENABLED", value, 1);
        setenv("TORVO_TRACING_CONSOLE_ENABLED", value, 1);
        // Each round clears the appenders and sets the root to DEBUG. This lets the round's
        // initialize create fresh appenders and lets the root check tell whether it changed the
        // level.
        root().removeAllAppenders();
        root().setLogLevel(log4cplus::DEBUG_LOG_LEVEL);
        initializeFromEnvironment(0, nullptr, logPath.c_str());
        const log4cplus::LogLevel threshold =
            on ? log4cplus::TRACE_LOG_LEVEL : log4cplus::OFF_LOG_LEVEL;
        EXPECT_EQ(thresholdOf("console_appender"), threshold) << value;
        EXPECT_EQ(thresholdOf("file_appender"),
                  on ? log4cplus::TRACE_LOG_LEVEL : log4cplus::NOT_SET_LOG_LEVEL)
            << value;
        // Switched on, the root level is left as it was.
        EXPECT_EQ(root().getLogLevel(), on ? log4cplus::DEBUG_LOG_LEVEL : log4cplus::OFF_LOG_LEVEL)
            << value;
    }
}

TEST_F(TraceSetupTest, FlushFALSEKeepsRecordsBuffered) {
    setenv("TORVO_TRACING_ENABLED", "TRUE", 1);
    // With flushing off, one short record stays in the buffer, so the file reads back empty.
    setenv("TORVO_TRACING_FLUSH", "FALSE", 1);
    initializeFromEnvironment(0, nullptr, logPath.c_str());
    TRACE_LOG(ERROR, "buffered");
    EXPECT_EQ(test::readFile(logPath), "");

    // The setting stays cleared for appenders created later.
    unsetenv("TORVO_TRACING_FLUSH");
    const std::string otherPath = dir.file("other.log");
    setPath(otherPath);
    TRACE_LOG(ERROR, "still buffered");
    EXPECT_EQ(test::readFile(otherPath), "");
}

TEST_F(TraceSetupTest, FlushByDefault) {
    setenv("TORVO_TRACING_ENABLED", "TRUE", 1);
    initializeFromEnvironment(0, nullptr, logPath.c_str());
    // By default each record is flushed, so it can be read back at once.
    TRACE_LOG(ERROR, "flushed");
    EXPECT_EQ(test::readLines(logPath).size(), 1u);
}

TEST_F(TraceSetupTest, AreaMapSetsListedAreasAndClosesTheRoot) {
    // Each listed area gets the level given with it, taken as a raw log4cplus level, while the
    // root is closed to OFF.
    initializeWithAreas(0, nullptr, {{"B_AREA", 40000}, {"A_AREA", 0}}, logPath.c_str(), true, true,
                        true);
    EXPECT_EQ(log4cplus::Logger::getInstance("A_AREA").getLogLevel(), 0);
    EXPECT_EQ(log4cplus::Logger::getInstance("B_AREA").getLogLevel(), 40000);
    EXPECT_EQ(root().getLogLevel(), log4cplus::OFF_LOG_LEVEL);
    EXPECT_TRUE(hasFileAppender());

    // An empty map with a null path and the file switched on reopens the root to TRACE and still
    // leaves exactly two appenders.
    initializeWithAreas(0, nullptr, {}, nullptr, false, true, true);
    EXPECT_EQ(root().getLogLevel(), log4cplus::TRACE_LOG_LEVEL);
    EXPECT_EQ(appenderCount(), 2u);
}

TEST_F(TraceSetupTest, SetPathMovesTheFileAndKeepsItsThreshold) {
    initialize(0, nullptr, logPath.c_str(), false, true, true);
    // The file threshold is set to WARN before the move, so the move must carry it over.
    setFileThreshold(log4cplus::WARN_LOG_LEVEL);
    const std::string newPath = dir.file("moved/new.log");
    setPath(newPath);

    EXPECT_EQ(appenderCount(), 2u);
    EXPECT_EQ(thresholdOf("file_appender"), log4cplus::WARN_LOG_LEVEL);
    // INFO is below the WARN threshold the move kept, so only the WARN record reaches the new
    // file.
    TRACE_LOG(INFO, "filtered");
    TRACE_LOG(WARN, "moved");
    // The new file also holds setPath's own record, written before the threshold is set.
    const std::vector<std::string> lines = test::readLines(newPath);
    ASSERT_EQ(lines.size(), 2u);
    // In log4cplus 30000 is WARN_LOG_LEVEL: setPath logs the threshold it is about to reapply.
    EXPECT_NE(lines[0].find("] Set level 30000 ("), std::string::npos);
    EXPECT_NE(lines[1].find("] moved ("), std::string::npos);
}

TEST_F(TraceSetupTest, ErrorsOfPathAndThresholds) {
    test::CaptureAppender& capture = test::captureRootRecords();
    // The root is opened so the setup functions' error records reach the capture.
    root().setLogLevel(log4cplus::TRACE_LOG_LEVEL);

    // No initialize has run, so there is no appender to change: each call only logs an error and
    // attaches nothing.
    setPath("");
    setFileThreshold(log4cplus::INFO_LOG_LEVEL);
    setConsoleThreshold(log4cplus::INFO_LOG_LEVEL);
    EXPECT_FALSE(hasFileAppender());
    EXPECT_FALSE(hasConsoleAppender());
    // The messages are compared exactly, including their uneven spacing after "Error,".
    EXPECT_EQ(
        capture.messagesOf("LOGGER_AREA_MAIN"),
        (std::vector<std::string>{"Error,file path is empty", "Error, not exists file threshold",
                                  "Error, not exists console threshold"}));

    // Without a file appender setPath adds one that lets nothing through.
    capture.records.clear();
    setPath(logPath);
    EXPECT_EQ(thresholdOf("file_appender"), log4cplus::OFF_LOG_LEVEL);
    // In log4cplus 60000 is OFF_LOG_LEVEL, the threshold the new file appender receives.
    EXPECT_EQ(capture.messagesOf("LOGGER_AREA_MAIN"),
              (std::vector<std::string>{"Error, not exists file threshold", "Set level 60000"}));
}

TEST_F(TraceSetupTest, ReplaceFileAppender) {
    initialize(0, nullptr, logPath.c_str(), false, true, true);
    // The file and the root are closed first, so the test can show that replacing the file
    // appender reopens both to TRACE.
    setFileThreshold(log4cplus::OFF_LOG_LEVEL);
    root().setLogLevel(log4cplus::OFF_LOG_LEVEL);
    const std::string newPath = dir.file("replaced.log");
    replaceFileAppender(newPath, kDefaultMaxFileSize, 3);

    EXPECT_EQ(appenderCount(), 2u);
    EXPECT_EQ(thresholdOf("file_appender"), log4cplus::TRACE_LOG_LEVEL);
    EXPECT_EQ(root().getLogLevel(), log4cplus::TRACE_LOG_LEVEL);
    TRACE_LOG(DEBUG, "replaced");
    // The DEBUG record reaching the new file shows that the replacement's threshold and the root
    // level both let it through.
    EXPECT_EQ(test::readLines(newPath).size(), 1u);
}

}  // namespace
}  // namespace qx::logging
