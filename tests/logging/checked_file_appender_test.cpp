// The file output writes only through the checked open and rolls over inside its folder: a
// link planted at the log's name is never followed, one at a backup's name is replaced.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <log4cplus/logger.h>

#include <algorithm>
#include <string>

#include "logging/backend/checked_file_appender.h"
#include "logging/trace_library.h"
#include "logging/trace_setup.h"
#include "testsupport/file_size_limit.h"
#include "testsupport/temp_dir.h"

namespace qx::logging {
namespace {

const std::string kVictimText = "root's file\n";

void writeBytes(std::size_t bytes) {
    const log4cplus::Logger area = log4cplus::Logger::getInstance("FILLER");
    const std::string text(1000, 'x');
    for (std::size_t written = 0; written < bytes; written += text.size()) {
        area.log(log4cplus::ERROR_LOG_LEVEL, text);
    }
}

TEST(CheckedFileAppenderTest, LinkAtTheLogsNameGivesNoFileOutput) {
    startTraceLibrary();
    test::TempDir dir;
    const std::string victim = dir.write("victim", kVictimText);
    const std::string logPath = dir.file("qx-tool-support.log");
    ASSERT_EQ(::symlink(victim.c_str(), logPath.c_str()), 0);
    testing::internal::CaptureStderr();
    initialize(0, nullptr, logPath.c_str(), false, true, true);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(hasFileAppender());
    writeBytes(2000);
    EXPECT_EQ(test::readFile(victim), kVictimText);
    EXPECT_NE(err.find("qx-tools: file traces are off: " + logPath), std::string::npos) << err;
}

TEST(CheckedFileAppenderTest, RolloverReplacesALinkAtTheBackupsName) {
    startTraceLibrary();
    test::TempDir dir;
    const std::string victim = dir.write("victim", kVictimText);
    const std::string logPath = dir.file("qx-tool-support.log");
    ASSERT_EQ(::symlink(victim.c_str(), (logPath + ".1").c_str()), 0);
    addFileAppender(logPath, 1);  // raised to the 200 KiB floor
    writeBytes(300 * 1024);
    EXPECT_EQ(test::readFile(victim), kVictimText);
    struct stat st {};
    ASSERT_EQ(::lstat((logPath + ".1").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_GE(st.st_size, 200 * 1024);
    ASSERT_EQ(::lstat(logPath.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Each rollover renames every backup it keeps: a count past the cap keeps the cap's number,
// so a count of billions costs no more than a thousand renames.
TEST(CheckedFileAppenderTest, BackupCountPastTheCapKeepsTheCap) {
    startTraceLibrary();
    for (const int count : {kMaxLogBackups + 1, 2147483647}) {
        SCOPED_TRACE(count);
        test::TempDir dir;
        const std::string logPath = dir.file("qx-tool-support.log");
        const std::string last = logPath + "." + std::to_string(kMaxLogBackups);
        const std::string beforeLast = logPath + "." + std::to_string(kMaxLogBackups - 1);
        test::writeFile(beforeLast, "second oldest\n");
        test::writeFile(last, "oldest\n");
        replaceFileAppender(logPath, 1, count);  // raised to the 200 KiB floor
        writeBytes(300 * 1024);
        EXPECT_EQ(test::readFile(last), "second oldest\n");
        EXPECT_FALSE(test::fileExists(logPath + "." + std::to_string(kMaxLogBackups + 1)));
        EXPECT_GE(test::readFile(logPath + ".1").size(), 200u * 1024);
    }
}

// A write that fails (here past the file-size limit: a log already at the limit, or one whose
// next record's first bytes fit) ends the file output, said once on standard error; later
// records are not written, also once the limit is gone, so that the log shows no gap. What the
// failed write put of its record is cut off again: the log ends in the last whole record. The
// limit leaves room for the line in the file that captures standard error.
TEST(CheckedFileAppenderTest, FailedWriteEndsTheOutputAndIsToldOnce) {
    startTraceLibrary();
    constexpr rlim_t kRoom = 1500;
    // Records of a little over 1000 bytes: one fits beside nothing, none beside a full log.
    const struct {
        std::size_t before;
        long wholeRecords;
    } cases[] = {{kRoom, 0}, {0, 1}};
    for (const auto& [before, wholeRecords] : cases) {
        SCOPED_TRACE(before);
        test::TempDir dir;
        const std::string logPath = dir.write("qx-tool-support.log", std::string(before, 'o'));
        ASSERT_EQ(::chmod(logPath.c_str(), 0600), 0);
        replaceFileAppender(logPath, kDefaultMaxFileSize, 1);
        testing::internal::CaptureStderr();
        {
            test::FileSizeLimit limit(kRoom);
            writeBytes(4000);
        }
        writeBytes(2000);
        EXPECT_EQ(
            testing::internal::GetCapturedStderr(),
            "qx-tools: file traces are off: " + logPath + " cannot be written: File too large\n");
        const std::string log = test::readFile(logPath);
        EXPECT_EQ(log.substr(0, before), std::string(before, 'o'));
        EXPECT_EQ(std::count(log.begin() + static_cast<long>(before), log.end(), '\n'),
                  wholeRecords);
        EXPECT_TRUE(log.size() == before || log.back() == '\n') << log.size();
    }
}

}  // namespace
}  // namespace qx::logging
