// A write cut by the file-size limit leaves no part of a record behind: for records of one line
// each, the lines written whole stay; for one record, nothing of it.
#include "logging/whole_records.h"

#include <fcntl.h>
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

}  // namespace
}  // namespace qx::logging
