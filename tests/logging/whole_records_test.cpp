// A write cut by the file-size limit leaves no part of a record behind: for records of one line
// each, the lines written whole stay; for one record, nothing of it.
#include "logging/whole_records.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "testsupport/file_size_limit.h"
#include "testsupport/temp_dir.h"

namespace qx::logging {
namespace {

TEST(WholeRecordsTest, CutWriteKeepsOnlyWholeRecords) {
    const std::string before = "old\n";
    const std::string lines = "a\nbb\nccc\n";
    const struct {
        std::size_t room;   // bytes the limit leaves after what was there
        std::string lines;  // what appendWholeLines leaves after it
    } cases[] = {
        {0, ""}, {1, ""}, {2, "a\n"}, {4, "a\n"}, {5, "a\nbb\n"}, {8, "a\nbb\n"},
    };
    for (const auto& c : cases) {
        for (const bool oneRecord : {false, true}) {
            SCOPED_TRACE(std::to_string(c.room) + (oneRecord ? ", one record" : ", lines"));
            test::TempDir dir;
            const std::string path = dir.write("log", before);
            const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            bool written = true;
            int error = 0;
            {
                test::FileSizeLimit limit(before.size() + c.room);
                written = oneRecord ? appendWholeRecord(fd, lines) : appendWholeLines(fd, lines);
                error = errno;
            }
            ::close(fd);
            EXPECT_FALSE(written);
            EXPECT_EQ(error, EFBIG);
            EXPECT_EQ(test::readFile(path), before + (oneRecord ? "" : c.lines));
        }
    }
}

// The second writer of the interleaving below: its descriptor, and its record, appended once.
int otherWriterFd = -1;
constexpr char kOtherRecord[] = "other\n";
volatile sig_atomic_t otherWrote = 0;

// SIGXFSZ comes with the write the limit refuses, before the cut: the other writer appends its
// record then, under the limit lifted for it alone.
void appendOtherRecord(int) {
    if (otherWrote != 0) {
        return;
    }
    struct rlimit limit;
    if (::getrlimit(RLIMIT_FSIZE, &limit) != 0) {
        return;
    }
    const struct rlimit lifted = {limit.rlim_max, limit.rlim_max};
    if (::setrlimit(RLIMIT_FSIZE, &lifted) == 0) {
        otherWrote = ::write(otherWriterFd, kOtherRecord, sizeof kOtherRecord - 1) ==
                             static_cast<ssize_t>(sizeof kOtherRecord - 1)
                         ? 1
                         : 0;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
}

// Another writer appends between the write cut short and the cut: the part written stays, since
// cutting it would cut the other record too, and the other record stays whole.
TEST(WholeRecordsTest, RecordAnotherWriterAppendedMeanwhileIsKept) {
    const std::string before = "old\n";
    const std::string lines = "a\nbb\nccc\n";
    constexpr std::size_t kRoom = 4;  // "a\nbb": a part of a line, and of the one record
    for (const bool oneRecord : {false, true}) {
        SCOPED_TRACE(oneRecord ? "one record" : "lines");
        test::TempDir dir;
        const std::string path = dir.write("log", before);
        const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        otherWriterFd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_GE(otherWriterFd, 0);
        otherWrote = 0;
        bool written = true;
        {
            test::FileSizeLimit limit(before.size() + kRoom);
            struct sigaction other = {};
            other.sa_handler = &appendOtherRecord;
            struct sigaction ignored;
            ASSERT_EQ(::sigaction(SIGXFSZ, &other, &ignored), 0);
            written = oneRecord ? appendWholeRecord(fd, lines) : appendWholeLines(fd, lines);
            ::sigaction(SIGXFSZ, &ignored, nullptr);
        }
        ::close(fd);
        ::close(otherWriterFd);
        EXPECT_FALSE(written);
        EXPECT_EQ(otherWrote, 1);
        EXPECT_EQ(test::readFile(path), before + "a\nbb" + kOtherRecord);
    }
}

}  // namespace
}  // namespace qx::logging
