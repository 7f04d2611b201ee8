#include "support/files/tool_settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "testsupport/access_acl.h"
#include "testsupport/private_etc.h"
#include "testsupport/system_call_fault.h"
#include "testsupport/temp_dir.h"

namespace qx {
namespace {

using test::TempDir;
using Reader = bool (*)(const std::string&, SecretBytes&, std::string&);

const char kCallerKey[] = "0123456789abcdef0123456789ABCDEF";
const char kClientKey[] = "fedcba9876543210fedcba9876543210";
const char kUiKey[] = "00112233445566778899aabbccddeeff";

// The settings file as installed: root's alone (mode 0600).
std::string writeSettings(const TempDir& dir, const std::string& content) {
    const std::string path = dir.write("qx-tools.conf", content);
    ::chmod(path.c_str(), 0600);
    return path;
}

std::string validSettings() {
    return std::string("# qx-tools keys\nKIT_CALLER_KEY=") + kCallerKey +
           "\nKIT_DEFAULT_CLIENT_KEY=" + kClientKey + "\nUI_CONFIG_KEY=" + kUiKey + "\n";
}

TEST(ToolSettingsTest, ReadsAllThreeKeys) {
    TempDir dir;
    const std::string path = writeSettings(dir, validSettings());
    SecretBytes key;
    std::string error;

    ASSERT_TRUE(readKitCallerKey(path, key, error)) << error;
    EXPECT_EQ(std::string(kCallerKey), std::string(key.chars(), key.size()));  // character codes

    ASSERT_TRUE(readKitDefaultClientKey(path, key, error)) << error;
    EXPECT_EQ(std::string(kClientKey), std::string(key.chars(), key.size()));

    ASSERT_TRUE(readUiConfigKey(path, key, error)) << error;
    const std::vector<unsigned char> uiBytes{0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                             0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
    EXPECT_EQ(uiBytes, key.bytes());
}

// Every failure names the file and setting; no value, good or bad, ever reaches the text.
TEST(ToolSettingsTest, FailuresAreReportedWithoutTheValue) {
    struct Case {
        const char* what;
        std::string content;  // nullptr-like: "<none>" means no file at all
        std::string expected;
    };
    const std::string badLength = "UI_CONFIG_KEY=00112233445566778899aabbccddeef\n";
    const std::string tooLong = "UI_CONFIG_KEY=00112233445566778899aabbccddeeff0\n";
    const std::string crlf = std::string("UI_CONFIG_KEY=") + kUiKey + "\r\n";
    const std::string empty = "UI_CONFIG_KEY=\n";
    const std::string notHex = "UI_CONFIG_KEY=00112233445566778899aabbccddeegg\n";
    const std::string spaced = "UI_CONFIG_KEY= 0112233445566778899aabbccddeeff\n";
    const std::string otherKeysOnly = std::string("KIT_CALLER_KEY=") + kCallerKey + "\n";
    const std::string indented = std::string(" UI_CONFIG_KEY=") + kUiKey + "\n";
    const Case cases[] = {
        {"missing file", "<none>", "is missing"},
        {"missing key", otherKeysOnly, "UI_CONFIG_KEY is missing"},
        {"key not at line start", indented, "UI_CONFIG_KEY is missing"},
        {"31 characters", badLength, "must be 32 hexadecimal characters"},
        {"33 characters", tooLong, "must be 32 hexadecimal characters"},
        {"carriage return", crlf, "must be 32 hexadecimal characters"},
        {"empty value", empty, "must be 32 hexadecimal characters"},
        {"not hex", notHex, "not hexadecimal"},
        {"blank", spaced, "not hexadecimal"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string path =
            c.content == "<none>" ? dir.file("qx-tools.conf") : writeSettings(dir, c.content);
        SecretBytes key("\1\2\3", 3);
        std::string error;
        EXPECT_FALSE(readUiConfigKey(path, key, error));
        EXPECT_EQ((std::vector<unsigned char>{1, 2, 3}), key.bytes());  // untouched
        EXPECT_NE(std::string::npos, error.find(c.expected)) << error;
        EXPECT_NE(std::string::npos, error.find(path)) << error;
        EXPECT_EQ(std::string::npos, error.find("00112233")) << error;
        EXPECT_EQ(std::string::npos, error.find(kCallerKey)) << error;
    }
}

// The character-code keys are checked the same way: 32 characters, hexadecimal only.
TEST(ToolSettingsTest, KitKeysAreValidatedToo) {
    const std::pair<const char*, Reader> readers[] = {
        {"KIT_CALLER_KEY", &readKitCallerKey},
        {"KIT_DEFAULT_CLIENT_KEY", &readKitDefaultClientKey},
    };
    for (const auto& [name, reader] : readers) {
        SCOPED_TRACE(name);
        for (const std::string value :
             {"0123456789abcdef0123456789abcde", "0123456789abcdef0123456789abcdez", "secret"}) {
            TempDir dir;
            const std::string path = writeSettings(dir, std::string(name) + "=" + value + "\n");
            SecretBytes key;
            std::string error;
            EXPECT_FALSE(reader(path, key, error)) << value;
            EXPECT_TRUE(key.empty());
            EXPECT_NE(std::string::npos, error.find(name)) << error;
            EXPECT_EQ(std::string::npos, error.find(value)) << error;
        }
    }
}

TEST(ToolSettingsTest, FirstMatchingLineWins) {
    TempDir dir;
    const std::string path =
        writeSettings(dir, std::string("UI_CONFIG_KEY_OLD=zz\nUI_CONFIG_KEY=") + kUiKey +
                               "\nUI_CONFIG_KEY=ffffffffffffffffffffffffffffffff\n");
    SecretBytes key;
    std::string error;
    ASSERT_TRUE(readUiConfigKey(path, key, error)) << error;
    ASSERT_EQ(16u, key.size());
    EXPECT_EQ(0x00, key.data()[0]);
    EXPECT_EQ(0xFF, key.data()[15]);
}

// Keys come only from a regular file that nobody but root can change and that others cannot
// read (a group may); the file's mode and owner are those of the descriptor read, and a FIFO is
// refused without waiting for a writer.
TEST(ToolSettingsTest, RefusesAFileOthersCouldWriteOrRead) {
    ASSERT_EQ(::geteuid(), 0u) << "the settings file must be owned by root";
    struct Case {
        const char* what;
        mode_t mode;
        uid_t owner;
        const char* expected;  // nullptr: the key is read
    } const cases[] = {
        {"group-writable", 0620, 0, "is writable by group or others"},
        {"world-writable", 0602, 0, "is writable by group or others"},
        {"owned by another user", 0600, 65534, "is not owned by root"},
        {"readable by the group only", 0640, 0, nullptr},
        {"readable by everyone", 0644, 0, "is readable by others"},
        {"readable by others only", 0604, 0, "is readable by others"},
        {"root's alone", 0400, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string path = writeSettings(dir, validSettings());
        ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
        ASSERT_EQ(::chown(path.c_str(), c.owner, 0), 0);
        SecretBytes key;
        std::string error;
        EXPECT_EQ(readKitCallerKey(path, key, error), c.expected == nullptr) << error;
        if (c.expected != nullptr) {
            EXPECT_TRUE(key.empty());
            EXPECT_NE(std::string::npos, error.find(c.expected)) << error;
        }
    }

    TempDir dir;
    const std::string fifo = dir.file("qx-tools.conf");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    SecretBytes key;
    std::string error;
    EXPECT_FALSE(readKitCallerKey(fifo, key, error));
    EXPECT_NE(std::string::npos, error.find("is not a regular file")) << error;
}

// A user or group the access ACL names is neither root nor the group the administrator chose:
// it may not read the keys, nor write them. With an ACL the group bits show its mask, so each
// case keeps read there and the mode alone would pass the file.
TEST(ToolSettingsTest, RefusesAUserOrGroupItsAccessAclNames) {
    ASSERT_EQ(::geteuid(), 0u) << "the settings file must be owned by root";
    struct Case {
        const char* acl;       // entries added with setfacl -m to a 0600 file
        const char* expected;  // nullptr: the key is read
    } const cases[] = {
        {"u:1001:r", "is readable by another user or group through its access ACL"},
        {"g:100:r", "is readable by another user or group through its access ACL"},
        {"u:1001:rw", "is writable by another user or group through its access ACL"},
        {"g:100:r,g::rw", "is writable by group or others"},
        {"u:1001:r,o::r", "is readable by others"},
        {"u:0:r", nullptr},
        {"g:0:r", nullptr},
        {"u:1001:r,m::-", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.acl);
        TempDir dir;
        const std::string path = writeSettings(dir, validSettings());
        ASSERT_TRUE(test::addAccessAcl(path, c.acl)) << "setfacl (package acl)";
        SecretBytes key;
        std::string error;
        EXPECT_EQ(readKitCallerKey(path, key, error), c.expected == nullptr) << error;
        if (c.expected != nullptr) {
            EXPECT_TRUE(key.empty());
            EXPECT_EQ(error, "Settings file " + path + " " + c.expected);
        }
    }
}

// An access ACL that cannot be read (fgetxattr fails: an I/O error, a file system that refuses
// it) may name anyone: a settings file whose group bits lead to its ACL is then refused. The
// failure is made in a child of the test's, by a filter on the system call.
TEST(ToolSettingsTest, RefusesAFileWhoseAccessAclCannotBeRead) {
    ASSERT_EQ(::geteuid(), 0u) << "the settings file must be owned by root";
    TempDir dir;
    const std::string path = writeSettings(dir, validSettings());
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    EXPECT_EXIT(
        {
            if (!test::failSystemCall(SYS_fgetxattr, EIO)) {
                std::fprintf(stderr, "no seccomp filter\n");
                std::_Exit(2);
            }
            SecretBytes key;
            std::string error;
            const bool read = readKitCallerKey(path, key, error);
            std::fprintf(stderr, "%s\n", error.c_str());
            std::_Exit(!read && key.empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0),
        "Settings file " + path + " has an access ACL that cannot be read");
}

// The forms without a path read the installed settings file.
TEST(ToolSettingsTest, FixedPathInPrivateEtc) {
    QX_RUN_WITH_PRIVATE_ETC([](const std::string&) {
        SecretBytes key;
        std::string error;
        std::remove(kToolSettingsPath);
        EXPECT_FALSE(readKitCallerKey(key, error));
        EXPECT_NE(std::string::npos, error.find(kToolSettingsPath)) << error;

        test::writeFile(kToolSettingsPath, validSettings());
        ::chmod(kToolSettingsPath, 0600);
        EXPECT_TRUE(readKitCallerKey(key, error)) << error;
        EXPECT_EQ(32u, key.size());
        EXPECT_TRUE(readKitDefaultClientKey(key, error)) << error;
        EXPECT_EQ(32u, key.size());
        EXPECT_TRUE(readUiConfigKey(key, error)) << error;
        EXPECT_EQ(16u, key.size());
    });
}

}  // namespace
}  // namespace qx
