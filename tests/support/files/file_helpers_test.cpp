/*
 * Tests the file helpers on files made in a temporary folder or in /tmp. writeTemporaryFile
 * creates a uniquely named file in /tmp, and readWholeFile returns a file's bytes and reports
 * success through a flag. The encrypted tests share one RewrittenFile: readEncryptedFile is called
 * first and sets the path, and writeEncryptedFile, which takes no path, then writes there. Cipher
 * text for the reader is made with encryptBufferWithKey under the fixture's key.
 */
#include "support/files/file_helpers.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/crypto/aes_cipher.h"
#include "testsupport/temp_dir.h"

namespace qx {
namespace {

using test::TempDir;

TEST(PathExistsTest, FilesFoldersAndMissingPaths) {
    TempDir dir;
    const std::string file = dir.write("a.txt", "x");
    EXPECT_TRUE(pathExists(file));
    EXPECT_TRUE(pathExists(dir.path()));
    EXPECT_FALSE(pathExists(dir.file("missing")));
    EXPECT_FALSE(pathExists(""));
}

TEST(WriteTemporaryFileTest, WritesTextUpToFirstNulUnderUniqueName) {
    const std::string text = std::string("first line\nsecond") + '\0' + "hidden";
    const std::string path = writeTemporaryFile(text, "qx-test-tmp-");
    ASSERT_FALSE(path.empty());
    // The name is /tmp/, then the prefix, then six more characters: 5 + 12 + 6 = 23 here.
    EXPECT_EQ(std::string("/tmp/qx-test-tmp-").size() + 6, path.size());
    EXPECT_EQ(0u, path.rfind("/tmp/qx-test-tmp-", 0));
    EXPECT_EQ("first line\nsecond", test::readFile(path));
    struct stat st;
    ASSERT_EQ(0, ::stat(path.c_str(), &st));
    EXPECT_EQ(0600u, st.st_mode & 0777u);

    // An empty text still gives a file, under a different name. Both files lie in /tmp rather than
    // in a TempDir, so the test unlinks them itself.
    const std::string other = writeTemporaryFile("", "qx-test-tmp-");
    ASSERT_FALSE(other.empty());
    EXPECT_NE(path, other);
    EXPECT_EQ("", test::readFile(other));
    ::unlink(path.c_str());
    ::unlink(other.c_str());
}

// A prefix is part of one file name: it must not leave /tmp nor overflow anything.
TEST(WriteTemporaryFileTest, RefusesUnsafeOrImpossiblePrefixes) {
    EXPECT_EQ("", writeTemporaryFile("x", nullptr));
    EXPECT_EQ("", writeTemporaryFile("x", "../etc/qx-"));
    EXPECT_EQ("", writeTemporaryFile("x", "sub/dir-"));
    EXPECT_EQ("", writeTemporaryFile("x", std::string(300, 'p').c_str()));  // name too long
}

TEST(ReadWholeFileTest, ReadsRegularFilesAndReportsFailures) {
    TempDir dir;
    const std::string binary = std::string("a\0b\xff", 4);
    struct Case {
        std::string path;
        bool ok;
        std::string content;
    };
    // The FIFO has no writer, so opening or reading it without care would block the test.
    ASSERT_EQ(0, ::mkfifo(dir.file("fifo").c_str(), 0600));
    const Case cases[] = {
        {dir.write("data.bin", binary), true, binary},
        {dir.write("empty", ""), true, ""},
        {dir.file("missing"), false, ""},
        {dir.path(), false, ""},        // a directory
        {dir.file("fifo"), false, ""},  // must neither hang nor read
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // ok starts as the opposite of the expected value, so each case proves that readWholeFile
        // sets the flag.
        bool ok = !c.ok;
        const std::vector<char> content = readWholeFile(c.path, &ok);
        EXPECT_EQ(c.ok, ok);
        EXPECT_EQ(c.content, std::string(content.begin(), content.end()));
    }
}

// sysfs reports a size of one page but delivers only a few bytes: the content is what the file
// delivers up to its end, never a buffer padded with zeros to the reported size.
TEST(ReadWholeFileTest, ShortReadGivesWhatTheFileHolds) {
    const char* const path = "/sys/kernel/mm/transparent_hugepage/enabled";
    struct stat st;
    if (::stat(path, &st) != 0 || st.st_size != 4096) {
        GTEST_SKIP() << "no sysfs file with an overstated size";
    }
    bool ok = false;
    const std::vector<char> content = readWholeFile(path, &ok);
    EXPECT_TRUE(ok);
    EXPECT_FALSE(content.empty());
    EXPECT_LT(content.size(), 4096u);
    EXPECT_EQ(std::count(content.begin(), content.end(), '\0'), 0);
}

// The key and the RewrittenFile are shared by every read and write in a test, so later calls see
// the path that an earlier read set.
class ReadEncryptedFileTest : public testing::Test {
  protected:
    const std::vector<unsigned char> m_key{0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE,
                                           0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
    TempDir m_dir;
    RewrittenFile m_file;

    // Enciphers text under m_key, stores the bytes under the given name in the temporary folder
    // and returns the path.
    std::string writeEnciphered(const std::string& name, const std::string& text) {
        std::vector<char> cipher;
        EXPECT_TRUE(encryptBufferWithKey(
            m_key, std::vector<unsigned char>(text.begin(), text.end()), cipher));
        return m_dir.write(name, std::string(cipher.begin(), cipher.end()));
    }
};

TEST_F(ReadEncryptedFileTest, DeciphersToATerminatedText) {
    const std::string json = R"({"Tracing":{"Enabled":true}})";
    std::vector<char> output{'o', 'l', 'd'};
    ASSERT_TRUE(readEncryptedFile(m_file, writeEnciphered("ui.dat", json), m_key, output));
    // The 28 bytes of text fill two 16-byte blocks, 32 bytes in all. The zero padding ends the
    // string, and the old content is replaced.
    ASSERT_EQ(32u, output.size());
    EXPECT_EQ(json, std::string(output.data()));

    // A text filling whole blocks has no padding zero: one is appended.
    const std::string whole(32, 'w');
    ASSERT_TRUE(readEncryptedFile(m_file, writeEnciphered("whole.dat", whole), m_key, output));
    ASSERT_EQ(33u, output.size());
    EXPECT_EQ(whole, std::string(output.data()));
}

TEST_F(ReadEncryptedFileTest, MissingEmptyAndDamagedFiles) {
    std::vector<char> output{'o', 'l', 'd'};
    const std::vector<char> old = output;
    // A missing file returns false and leaves the output untouched. The empty file below returns
    // true and also leaves it untouched.
    EXPECT_FALSE(readEncryptedFile(m_file, m_dir.file("missing"), m_key, output));
    EXPECT_EQ(old, output);

    EXPECT_TRUE(readEncryptedFile(m_file, m_dir.write("empty", ""), m_key, output));
    EXPECT_EQ(old, output);

    // 20 bytes are not a whole number of 16-byte blocks, so they are refused, as a folder is.
    EXPECT_FALSE(
        readEncryptedFile(m_file, m_dir.write("partial", std::string(20, 'z')), m_key, output));
    EXPECT_FALSE(readEncryptedFile(m_file, m_dir.path(), m_key, output));
}

// The writer's file reads back through the reader, whatever the umask for a new file, and keeps
// an existing file's mode; a refused text or an impossible place leaves everything as it was.
TEST_F(ReadEncryptedFileTest, WrittenFileReadsBackWithItsMode) {
    const std::string path = m_dir.file("ui.dat");
    std::vector<char> output;
    // This failed read still sets the path in m_file, and the writes below, which take no path,
    // use it.
    EXPECT_FALSE(readEncryptedFile(m_file, path, m_key, output));  // missing: made new
    // A umask of 077 would turn 0644 into 0600 if the writer relied on it, so the expected 0644
    // shows that the writer sets the mode itself.
    const mode_t oldMask = ::umask(077);
    const EncryptedWrite created = writeEncryptedFile(m_file, m_key, "{\"a\": 1}", 0644);
    ::umask(oldMask);
    ASSERT_EQ(EncryptedWrite::kWritten, created);
    struct stat st;
    ASSERT_EQ(0, ::stat(path.c_str(), &st));
    EXPECT_EQ(0644u, st.st_mode & 07777u);
    // The 8 bytes of text become one 16-byte block. The 40 bytes below become three blocks, 48
    // bytes.
    EXPECT_EQ(16, st.st_size);
    ASSERT_TRUE(readEncryptedFile(m_file, path, m_key, output));
    EXPECT_EQ("{\"a\": 1}", std::string(output.data()));

    ASSERT_EQ(0, ::chmod(path.c_str(), 0600));
    const std::string longer(40, 'x');
    ASSERT_EQ(EncryptedWrite::kWritten, writeEncryptedFile(m_file, m_key, longer, 0644));
    ASSERT_EQ(0, ::stat(path.c_str(), &st));
    EXPECT_EQ(0600u, st.st_mode & 07777u);
    EXPECT_EQ(48, st.st_size);
    ASSERT_TRUE(readEncryptedFile(m_file, path, m_key, output));
    EXPECT_EQ(longer, std::string(output.data()));

    const std::string before = test::readFile(path);
    // An empty text and a 33-byte key both fail in the cipher, before the file is touched.
    EXPECT_EQ(EncryptedWrite::kCipherFailed, writeEncryptedFile(m_file, m_key, "", 0644));
    const std::vector<unsigned char> tooLong(33, 1);
    EXPECT_EQ(EncryptedWrite::kCipherFailed, writeEncryptedFile(m_file, tooLong, "text", 0644));
    EXPECT_EQ(before, test::readFile(path));
    EXPECT_FALSE(readEncryptedFile(m_file, m_dir.file("missing/ui.dat"), m_key, output));
    // The read of missing/ui.dat moves m_file there, and that folder does not exist, so the write
    // fails.
    EXPECT_EQ(EncryptedWrite::kWriteFailed, writeEncryptedFile(m_file, m_key, "text", 0644));
}

}  // namespace
}  // namespace qx
