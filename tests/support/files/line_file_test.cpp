#include "support/files/line_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "testsupport/temp_dir.h"

namespace qx {
namespace {

using test::TempDir;

// What reading the file gives: each line, or "<too long>" in its place.
std::vector<std::string> readLines(const std::string& folder, const std::string& name,
                                   std::size_t maxLine) {
    LineFile file(maxLine);
    int errorNumber = -1;
    EXPECT_EQ(file.openAt(AT_FDCWD, folder + "/" + name, &errorNumber), FileReadStatus::kOk);
    std::vector<std::string> lines;
    std::string_view line;
    for (;;) {
        const LineFile::Next next = file.next(line);
        if (next == LineFile::Next::kEnd) {
            break;
        }
        EXPECT_NE(next, LineFile::Next::kReadFailed);
        lines.push_back(next == LineFile::Next::kLine ? std::string(line) : "<too long>");
    }
    EXPECT_EQ(file.next(line), LineFile::Next::kEnd);
    return lines;
}

// The same cut made plainly on the whole text.
std::vector<std::string> expectedLines(const std::string& text, std::size_t maxLine) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        end = end == std::string::npos ? text.size() : end;
        const std::string line = text.substr(start, end - start);
        lines.push_back(line.size() > maxLine ? "<too long>" : line);
        start = end + 1;
    }
    return lines;
}

TEST(LineFile, CutsLinesAtNewlines) {
    TempDir dir;
    const struct {
        std::string text;
        std::vector<std::string> lines;
    } cases[] = {
        {"", {}},
        {"\n", {""}},
        {"a\nb", {"a", "b"}},
        {"a\nb\n", {"a", "b"}},
        {"a\n\n\nb\r\n", {"a", "", "", "b\r"}},
        {std::string("x\0y\n", 4), {std::string("x\0y", 3)}},
        // Over the limit of 4 bytes: passed over, with or without a final newline.
        {"1234\n12345\nok\n123456789", {"1234", "<too long>", "ok", "<too long>"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        dir.write("f", c.text);
        EXPECT_EQ(readLines(dir.path(), "f", 4), c.lines);
    }
}

// Lines of every length around the limit and the read size, so that lines cross reads, fill
// the buffer exactly, and go over the limit inside a read and across several; with the last
// limit, lines longer than the first buffer make it grow.
TEST(LineFile, LinesAcrossReadsMatchAPlainCut) {
    TempDir dir;
    std::mt19937 random(7);
    for (const std::size_t maxLine :
         {std::size_t{1000}, std::size_t{70000}, std::size_t{200000}, std::size_t{600000}}) {
        std::string text;
        while (text.size() < 1500000) {
            const std::size_t pick = random() % 10;
            const std::size_t length = pick < 6   ? random() % 200
                                       : pick < 8 ? maxLine - 2 + random() % 5
                                                  : random() % (3 * maxLine);
            for (std::size_t i = 0; i < length; ++i) {
                text += static_cast<char>('a' + random() % 26);
            }
            text += '\n';
        }
        text += "tail";
        dir.write("big", text);
        SCOPED_TRACE(maxLine);
        EXPECT_EQ(readLines(dir.path(), "big", maxLine), expectedLines(text, maxLine));
    }
}

TEST(LineFile, OpensRegularFilesOnly) {
    TempDir dir;
    dir.write("file", "x\n");
    ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
    ASSERT_EQ(::mkdir(dir.file("folder").c_str(), 0700), 0);
    ASSERT_EQ(::symlink(dir.file("file").c_str(), dir.file("link").c_str()), 0);
    const int folder = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(folder, 0);
    const struct {
        const char* name;
        FileReadStatus status;
    } cases[] = {
        {"file", FileReadStatus::kOk},
        // A FIFO without a writer must not block the reader.
        {"fifo", FileReadStatus::kNotRegular},
        {"folder", FileReadStatus::kNotRegular},
        // Links are not followed, even to a regular file.
        {"link", FileReadStatus::kNotRegular},
        {"missing", FileReadStatus::kMissing},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LineFile file;
        int errorNumber = -1;
        EXPECT_EQ(file.openAt(folder, c.name, &errorNumber), c.status);
        std::string_view line;
        EXPECT_EQ(file.next(line),
                  c.status == FileReadStatus::kOk ? LineFile::Next::kLine : LineFile::Next::kEnd);
    }
    ::close(folder);
}

}  // namespace
}  // namespace qx
