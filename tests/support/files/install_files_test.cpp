/*
 * Tests the readers of install metadata on files written to temporary folders. readKeyFromFile
 * copies the value of a KEY= line into a caller's buffer. readDirectoryFromFile,
 * getDeployConfigValue and getWatchdogConfigPath give such values as a folder ending in a slash,
 * with fixed defaults, or as a derived path, and readBuildInfoValue reads "Key: value" lines. The
 * ownership cases chown files to another uid, so they need root, and a file that others could
 * change is read as missing. The fixed-path getters run against a private /etc, where some results
 * are cached for the process and an empty one is read again.
 */
#include "support/files/install_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "testsupport/private_etc.h"
#include "testsupport/temp_dir.h"

namespace qx {
namespace {

using test::TempDir;

// expectedInstallDir is what readDirectoryFromFile returns, and empty text means no usable value.
struct DeployCase {
    const char* name;
    const char* content;  // nullptr: no file at all
    const char* expectedInstallDir;
};

// A key counts only at the very start of a line and must match in case. The first matching line
// wins even when its value is empty. The value is kept untrimmed, carriage return included, and a
// slash is appended unless the value already ends in one.
const DeployCase kDeployCases[] = {
    {"missing file", nullptr, ""},
    {"missing key", "DATA_DIR=/var/x\n", ""},
    {"empty value", "INSTALL_DIR=\n", ""},
    {"no trailing slash", "INSTALL_DIR=/opt/x\n", "/opt/x/"},
    {"trailing slash kept", "INSTALL_DIR=/opt/x/\n", "/opt/x/"},
    {"carriage return kept", "INSTALL_DIR=/opt/x\r\nDATA_DIR=/var/x\r\n", "/opt/x\r/"},
    {"blank before key", " INSTALL_DIR=/opt/a\nINSTALL_DIR=/opt/b\n", "/opt/b/"},
    {"lower-case key", "install_dir=/opt/a\n", ""},
    {"first of two lines", "#\nX=1\nINSTALL_DIR=/opt/x\nY=2\nINSTALL_DIR=/opt/y\n", "/opt/x/"},
    {"untrimmed", "INSTALL_DIR= /opt/my dir \n", " /opt/my dir /"},
    {"last line without line feed", "A=1\nINSTALL_DIR=/opt/x", "/opt/x/"},
    {"empty first match hides later", "INSTALL_DIR=\nINSTALL_DIR=/opt/x\n", ""},
};

TEST(InstallFilesTest, DirectoryFromDeployConfigTable) {
    for (const DeployCase& c : kDeployCases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        // A missing file is passed by its path without being created.
        const std::string path =
            c.content != nullptr ? dir.write("deploy.conf", c.content) : dir.file("deploy.conf");
        EXPECT_EQ(readDirectoryFromFile(path, "INSTALL_DIR="), c.expectedInstallDir);
    }
}

TEST(InstallFilesTest, ReadKeyFromFileCopiesValueAndAlwaysTerminates) {
    TempDir dir;
    const std::string longValue(5000, 'a');
    // The INSTALL_DIR value is longer than the 4096-byte buffer below, and the DATA_DIR value is
    // empty.
    const std::string path = dir.write("deploy.conf", "INSTALL_DIR=" + longValue + "\nDATA_DIR=\n");

    // The byte past the given size is left as a sentinel. With size 4096, at most 4095 characters
    // and the NUL are written.
    std::vector<char> buffer(4097, 'X');
    // 12 is the length of "INSTALL_DIR=", passed apart from the key.
    ASSERT_TRUE(readKeyFromFile(path.c_str(), "INSTALL_DIR=", 12, buffer.data(), 4096));
    EXPECT_EQ(std::strlen(buffer.data()), 4095u);
    EXPECT_EQ(buffer[4095], '\0');
    EXPECT_EQ(buffer[4096], 'X');  // never writes past size

    // The directory reader keeps 4096 bytes of an over-long value and appends the slash.
    EXPECT_EQ(readDirectoryFromFile(path, "INSTALL_DIR="), std::string(4096, 'a') + "/");

    // An empty value zero-fills the buffer and still counts as found.
    std::vector<char> small(8, 'X');
    ASSERT_TRUE(readKeyFromFile(path.c_str(), "DATA_DIR=", 9, small.data(), small.size()));
    EXPECT_EQ(std::vector<char>(8, '\0'), small);

    // Missing key or file: false, buffer untouched.
    std::vector<char> untouched(8, 'X');
    EXPECT_FALSE(readKeyFromFile(path.c_str(), "NOPE=", 5, untouched.data(), untouched.size()));
    EXPECT_FALSE(readKeyFromFile(dir.file("none").c_str(), "DATA_DIR=", 9, untouched.data(),
                                 untouched.size()));
    EXPECT_EQ(std::vector<char>(8, 'X'), untouched);

    // A key length beyond the line must not read past it.
    ASSERT_TRUE(readKeyFromFile(path.c_str(), "DATA_DIR=", 50, small.data(), small.size()));
    EXPECT_EQ(small[0], '\0');
}

// A missing file or an empty value falls back to fixed default folders for INSTALL_DIR and
// DATA_DIR, and to empty text for any other key. Unlike readDirectoryFromFile, no slash is
// appended. Trailing spaces stay, and the first OTHER line wins.
TEST(InstallFilesTest, DeployConfigValueDefaults) {
    TempDir dir;
    const std::string missing = dir.file("none.conf");
    EXPECT_EQ(getDeployConfigValue("INSTALL_DIR", missing), "/opt/torvo-security/endpoint");
    EXPECT_EQ(getDeployConfigValue("DATA_DIR", missing), "/var/opt/torvo-security/endpoint");
    EXPECT_EQ(getDeployConfigValue("OTHER", missing), "");

    const std::string path =
        dir.write("deploy.conf", "INSTALL_DIR=\nDATA_DIR=/var/d\nOTHER=v \nOTHER=w\n");
    EXPECT_EQ(getDeployConfigValue("INSTALL_DIR", path), "/opt/torvo-security/endpoint");
    EXPECT_EQ(getDeployConfigValue("DATA_DIR", path), "/var/d");  // no slash added
    EXPECT_EQ(getDeployConfigValue("OTHER", path), "v ");
}

// Never a file under the working folder: without an absolute data folder there is none.
TEST(InstallFilesTest, WatchdogConfigPath) {
    // The path is DATA_DIR joined to watchdog/cfgFile.cfg with one slash between them, so /d/
    // gives /d/watchdog/cfgFile.cfg. Only the first DATA_DIR line counts, and an empty or relative
    // value gives no path.
    TempDir dir;
    EXPECT_EQ(getWatchdogConfigPath(dir.file("none")), "");
    EXPECT_EQ(getWatchdogConfigPath(dir.write("a.conf", "DATA_DIR=/var/opt/agent\n")),
              "/var/opt/agent/watchdog/cfgFile.cfg");
    EXPECT_EQ(getWatchdogConfigPath(dir.write("b.conf", "DATA_DIR=/d/\nDATA_DIR=/e\n")),
              "/d/watchdog/cfgFile.cfg");
    EXPECT_EQ(getWatchdogConfigPath(dir.write("c.conf", "DATA_DIR=\n")), "");
    EXPECT_EQ(getWatchdogConfigPath(dir.write("d.conf", "DATA_DIR=var/opt/agent\n")), "");
}

// deploy.conf says where root writes and which library it runs: a file anyone but root could
// have changed is read as no file at all.
TEST(InstallFilesTest, DeployConfigOthersCouldChangeIsIgnored) {
    ASSERT_EQ(::geteuid(), 0u) << "a file of another user needs root";
    // Only a file owned by root and writable by no one else is read. 0664 and 0646 fail on their
    // write bits alone, and uid 65534 fails on ownership. A refused file looks missing to every
    // reader: no directory, the default data folder, no watchdog path and an untouched buffer.
    struct Case {
        const char* what;
        uid_t owner;
        mode_t mode;
        bool read;
    } const cases[] = {
        {"root's", 0, 0644, true},
        {"root's, private", 0, 0600, true},
        {"root's, group-writable", 0, 0664, false},
        {"root's, writable by others", 0, 0646, false},
        {"another user's", 65534, 0644, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string path = dir.write("deploy.conf", "INSTALL_DIR=/opt/x\nDATA_DIR=/var/x\n");
        ASSERT_EQ(::chown(path.c_str(), c.owner, c.owner), 0);
        ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
        EXPECT_EQ(readDirectoryFromFile(path, "INSTALL_DIR="), c.read ? "/opt/x/" : "");
        EXPECT_EQ(getDeployConfigValue("DATA_DIR", path),
                  c.read ? "/var/x" : "/var/opt/torvo-security/endpoint");
        EXPECT_EQ(getWatchdogConfigPath(path), c.read ? "/var/x/watchdog/cfgFile.cfg" : "");
        char buffer[16] = "untouched";
        EXPECT_EQ(readKeyFromFile(path.c_str(), "DATA_DIR=", 9, buffer, sizeof buffer), c.read);
        EXPECT_STREQ(buffer, c.read ? "/var/x" : "untouched");
    }
}

TEST(InstallFilesTest, MakeLogDirCreatesMissingFolderOnly) {
    TempDir dir;
    // With umask 0 the created mode is exactly the one makeLogDir asks for, 0775.
    const mode_t oldMask = ::umask(0);
    const std::string logDir = makeLogDir(dir.path() + "/");
    ::umask(oldMask);
    EXPECT_EQ(logDir, dir.path() + "/log/");
    struct stat st;
    ASSERT_EQ(::stat(logDir.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0775u);

    // An existing folder keeps its mode and content.
    ASSERT_EQ(::chmod(logDir.c_str(), 0700), 0);
    dir.write("log/keep.log", "x");
    EXPECT_EQ(makeLogDir(dir.path() + "/"), logDir);
    ASSERT_EQ(::stat(logDir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_TRUE(test::fileExists(dir.file("log/keep.log")));
}

struct BuildInfoCase {
    const char* name;
    const char* content;
    const char* expectedVersion;
    const char* expectedChangeset;
};

// The value is the text after the last space of the first line that starts with the key. A line
// ending in a space gives empty text, and a tab does not separate. A later line never replaces the
// first match, so "Changeset:4711" hides "Changeset: 99".
const BuildInfoCase kBuildInfoCases[] = {
    {"plain", "Version: 2.0.1\nChangeset: 4711\n", "2.0.1", "4711"},
    {"last space wins", "Changeset: a b\n", "", "b"},
    {"no space in first line", "Changeset:4711\nChangeset: 99\n", "", ""},
    {"ends in a space", "Version: 1.2 \n", "", ""},
    {"tab does not separate", "Changeset:\t4711\n", "", ""},
    {"indented line ignored", " Version: 1\nVersion: 2\n", "2", ""},
    {"carriage return kept", "Changeset: 42\r\n", "", "42\r"},
};

TEST(InstallFilesTest, BuildInfoTable) {
    for (const BuildInfoCase& c : kBuildInfoCases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.write("buildinfo.txt", c.content);
        EXPECT_EQ(readBuildInfoValue(path, "Version:"), c.expectedVersion);
        EXPECT_EQ(readBuildInfoValue(path, "Changeset:"), c.expectedChangeset);
    }
    TempDir dir;
    EXPECT_EQ(readBuildInfoValue(dir.file("buildinfo.txt"), "Changeset:"), "");
}

// Its text reaches the output: in a folder others may add to, only a file of root's (or of the
// user running the tool) is read, never another user's file or what their link leads to.
TEST(InstallFilesTest, BuildInfoOthersMayHavePutThereIsNotRead) {
    ASSERT_EQ(::geteuid(), 0u) << "files of other users need root";
    constexpr uid_t kOtherUser = 65534;
    TempDir dir;
    const std::string folder = dir.file("install");
    // chmod follows mkdir because the umask may strip bits from the mode mkdir is given, such as
    // the write bits for others.
    ASSERT_EQ(::mkdir(folder.c_str(), 01777), 0);
    ASSERT_EQ(::chmod(folder.c_str(), 01777), 0);
    const std::string path = folder + "/buildinfo.txt";
    const std::string rootsFile = dir.write("roots.txt", "Changeset: 42\n");
    const struct {
        const char* what;
        bool link;
        uid_t owner;
        const char* changeset;
    } cases[] = {
        {"root's file", false, 0, "42"},
        {"another user's file", false, kOtherUser, ""},
        {"another user's link to root's file", true, kOtherUser, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ::unlink(path.c_str());
        if (c.link) {
            ASSERT_EQ(::symlink(rootsFile.c_str(), path.c_str()), 0);
        } else {
            test::writeFile(path, "Changeset: 42\n");
        }
        // lchown changes the owner of the link itself, not of root's file it points to.
        ASSERT_EQ(::lchown(path.c_str(), c.owner, c.owner), 0);
        // Reading goes by the owner of what is at the path, so another user's link is refused even
        // though its target is root's.
        EXPECT_EQ(readBuildInfoValue(path, "Changeset:"), c.changeset);
    }
}

// The fixed-path getters, in a private /etc: caching, re-reading while empty, derived paths.
TEST(InstallFilesTest, FixedPathGettersInPrivateEtc) {
    QX_RUN_WITH_PRIVATE_ETC([](const std::string& scratch) {
        // kDeployConfigPath lies inside the private /etc, so each write below changes what the
        // getters read.
        const std::string deploy = kDeployConfigPath;
        // No deploy.conf: empty directories, and the build record is looked up relative.
        EXPECT_EQ(getInstallDir(), "");
        EXPECT_EQ(getDataDir(), "");

        test::writeFile(deploy, "DATA_DIR=\nINSTALL_DIR=" + scratch + "/opt\n");
        EXPECT_EQ(getDataDir(), "");  // empty value: not cached, read again next time
        test::writeFile(scratch + "/opt/buildinfo.txt", "Version: 7.1\nChangeset: 99\n");
        EXPECT_EQ(getInstallDir(), scratch + "/opt/");
        // The build record is read from buildinfo.txt in the install folder just found.
        EXPECT_EQ(getBuildVersion(), "7.1");
        EXPECT_EQ(getBuildChangeset(), "99");

        std::vector<char> buffer(4097, '\0');
        // readInstallDir fills the buffer with the bare value, without the slash that
        // getInstallDir adds.
        ASSERT_TRUE(readInstallDir(buffer.data(), 4096));
        EXPECT_EQ(std::string(buffer.data()), scratch + "/opt");

        test::writeFile(deploy, "INSTALL_DIR=/elsewhere\nDATA_DIR=" + scratch + "/data\n");
        EXPECT_EQ(getInstallDir(), scratch + "/opt/");  // cached for the process
        // readDataDir reads the file again, unlike the cached getInstallDir.
        ASSERT_TRUE(readDataDir(buffer.data(), 4096));
        EXPECT_EQ(std::string(buffer.data()), scratch + "/data");
        ASSERT_EQ(::mkdir((scratch + "/data").c_str(), 0755), 0);
        // getLogDir creates log inside the data folder made just above and returns it with a
        // slash, and the tool's log file lies there.
        EXPECT_EQ(getLogDir(), scratch + "/data/log/");
        EXPECT_TRUE(test::fileExists(scratch + "/data/log"));
        EXPECT_EQ(toolLogFilePath(), scratch + "/data/log/qx-tool-support.log");
        EXPECT_EQ(getDeployConfigValue("DATA_DIR"), scratch + "/data");

        test::writeFile(deploy, "DATA_DIR=/moved\n");
        EXPECT_EQ(getDataDir(), scratch + "/data/");                        // cached
        EXPECT_EQ(getWatchdogConfigPath(), "/moved/watchdog/cfgFile.cfg");  // read anew
    });
}

}  // namespace
}  // namespace qx
