/*
 * Checks readRegularFile, readRegularFileHead and readRegularFileAt against each kind of path a
 * configuration reader may meet, comparing the returned status and the output string. Every call
 * gets an output prefilled with "stale", so the tests also require a refusal or an empty read to
 * leave it "". The head reader differs from the whole reader only for files past the cap, where it
 * gives kOk and the first cap bytes. Later tests read owner and mode from the result and read
 * /proc/self/status.
 */
#include "support/files/bounded_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "testsupport/temp_dir.h"

namespace qx {
namespace {

using test::TempDir;

// Every kind of path a configuration reader may meet: only regular files within the cap are
// read, and nothing waits (a FIFO without a writer) or reads without end (/dev/zero). Read for
// its head, a file over the cap gives its first bytes instead.
TEST(BoundedFileTest, ReadsRegularFilesWithinTheCapOnly) {
    TempDir dir;
    // With cap 100, "at-cap" holds exactly 100 bytes and still reads as kOk, while "over-cap" at
    // 101 bytes is kTooLarge for the whole read and gives its first 100 bytes for the head.
    const std::size_t cap = 100;
    dir.write("small", "a\nb");
    dir.write("at-cap", std::string(cap, 'x'));
    dir.write("over-cap", std::string(cap + 1, 'x'));
    dir.write("empty", "");
    ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
    // Links are followed: "file-link" reads as "small", while this one resolves to a character
    // device and is refused as not regular.
    ASSERT_EQ(::symlink("/dev/zero", dir.file("zero-link").c_str()), 0);
    ASSERT_EQ(::symlink(dir.file("small").c_str(), dir.file("file-link").c_str()), 0);
    ASSERT_EQ(::mkdir(dir.file("folder").c_str(), 0700), 0);

    struct Case {
        const char* name;
        FileReadStatus status;
        std::string content;
        FileReadStatus headStatus;
        std::string head;
    } const cases[] = {
        {"small", FileReadStatus::kOk, "a\nb", FileReadStatus::kOk, "a\nb"},
        {"at-cap", FileReadStatus::kOk, std::string(cap, 'x'), FileReadStatus::kOk,
         std::string(cap, 'x')},
        {"empty", FileReadStatus::kOk, "", FileReadStatus::kOk, ""},
        {"file-link", FileReadStatus::kOk, "a\nb", FileReadStatus::kOk, "a\nb"},
        {"over-cap", FileReadStatus::kTooLarge, "", FileReadStatus::kOk, std::string(cap, 'x')},
        {"fifo", FileReadStatus::kNotRegular, "", FileReadStatus::kNotRegular, ""},
        {"zero-link", FileReadStatus::kNotRegular, "", FileReadStatus::kNotRegular, ""},
        {"folder", FileReadStatus::kNotRegular, "", FileReadStatus::kNotRegular, ""},
        {"missing", FileReadStatus::kMissing, "", FileReadStatus::kMissing, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The stale text shows that each reader replaces the output, clearing it on every refusal.
        std::string content = "stale";
        const FileReadResult result = readRegularFile(dir.file(c.name), cap, content);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(content, c.content);
        content = "stale";
        EXPECT_EQ(readRegularFileHead(dir.file(c.name), cap, content).status, c.headStatus);
        EXPECT_EQ(content, c.head);
    }
}

// A range from an offset: cut where the file ends, empty past it; the same refusals.
TEST(BoundedFileTest, ReadsARangeFromAnOffset) {
    TempDir dir;
    const std::string path = dir.write("f", "0123456789");
    ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
    struct Case {
        std::uint64_t offset;
        std::size_t bytes;
        FileReadStatus status;
        std::string content;
    } const cases[] = {
        {0, 4, FileReadStatus::kOk, "0123"},
        {3, 4, FileReadStatus::kOk, "3456"},
        {8, 4, FileReadStatus::kOk, "89"},
        {10, 4, FileReadStatus::kOk, ""},
        {1000, 4, FileReadStatus::kOk, ""},
        {~std::uint64_t{0}, 4, FileReadStatus::kReadFailed, ""},
    };
    // Offset 8 with 4 bytes yields only "89", the two bytes left; offsets at or past the end of
    // the 10 bytes give an empty kOk, and only the largest offset fails the read.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        std::string content = "stale";
        EXPECT_EQ(readRegularFileAt(path, c.offset, c.bytes, content).status, c.status);
        EXPECT_EQ(content, c.content);
    }
    std::string content;
    // The regular-file check still applies when reading at an offset.
    EXPECT_EQ(readRegularFileAt(dir.file("fifo"), 3, 4, content).status,
              FileReadStatus::kNotRegular);
}

TEST(BoundedFileTest, ReportsOwnerAndModeOfTheFileRead) {
    TempDir dir;
    const std::string path = dir.write("f", "x");
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    std::string content;
    const FileReadResult result = readRegularFile(path, 10, content);
    ASSERT_TRUE(result.ok());
    // The file was created by this process, so its owner is the effective user id.
    EXPECT_EQ(result.owner, ::geteuid());
    EXPECT_EQ(result.mode & 07777, 0640u);
}

// Kernel files report size 0 and still have content: the buffer grows, within the cap.
TEST(BoundedFileTest, FileLongerThanItsReportedSize) {
    std::string content;
    // A 1 MiB cap leaves room for the whole status text.
    ASSERT_TRUE(readRegularFile("/proc/self/status", 1 << 20, content).ok());
    EXPECT_EQ(content.rfind("Name:", 0), 0u) << content;
    // A cap of 8 bytes is smaller than the text, so the whole read refuses and empties the output,
    // although it held the full text before.
    EXPECT_EQ(readRegularFile("/proc/self/status", 8, content).status, FileReadStatus::kTooLarge);
    EXPECT_EQ(content, "");
    // The head read of the same file returns its first 8 bytes: "Name:\t" and two more.
    ASSERT_TRUE(readRegularFileHead("/proc/self/status", 8, content).ok());
    EXPECT_EQ(content.size(), 8u);
    EXPECT_EQ(content.rfind("Name:\t", 0), 0u) << content;
}

}  // namespace
}  // namespace qx
