// End-to-end cases of --userinterface through the test build: the two agent-side values, and
// the debug traces kept in the enciphered ui.dat under the data directory. Fixtures are
// enciphered and the written file deciphered with OpenSSL, apart from the tool's own cipher.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "e2e/command_cases.h"
#include "e2e/expected_documents.h"
#include "e2e/harness.h"
#include "e2e/tool_log.h"
#include "e2e/ui_cipher.h"
#include "testsupport/access_acl.h"

namespace qx::test::e2e {
namespace {

using nlohmann::json;

constexpr const char* kUiDat = "data/catalogs/product/ui.dat";

const json kDefaultDocument = json::parse(
    R"({"Console":{"Tracing":{"Enabled":true,"Path":"{DATA_DIR}/log/vrelconsole_gui_{USER}_{PID}.log","Areas":[]}},)"
    R"("Systray":{"Tracing":{"Enabled":true,"Path":"{DATA_DIR}/log/vrelconsole_systray_{USER}_{PID}.log","Areas":[]}}})");

std::string encipher(const ProductTree& tree, const std::string& text) {
    return aesEcb(tree.uiConfigKey(), text, true);
}

// The deciphered text of the tree's ui.dat up to its padding.
std::string decipheredText(const ProductTree& tree) {
    const std::string plain =
        aesEcb(tree.uiConfigKey(), readFile(tree.root() + "/" + kUiDat), false);
    return plain.substr(0, plain.find('\0'));
}

// The tool writes the document with an indentation of 4, members in byte order.
void expectWrittenDocument(const ProductTree& tree, const json& expected) {
    const std::string cipherText = readFile(tree.root() + "/" + kUiDat);
    EXPECT_EQ(cipherText.size() % 16, 0u);
    EXPECT_EQ(decipheredText(tree), expected.dump(4));
}

struct stat lstatOf(const std::string& path) {
    struct stat st = {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st;
}

std::string extendedFailureText(const std::string& text) {
    return printedText({{"EXTEND_ERROR_INFO", text}, {"RESULT", "FAILED"}});
}

json tracedDocument(json document, bool enable, const json& areas) {
    for (const char* component : {"Console", "Systray"}) {
        document[component]["Tracing"]["Enabled"] = enable;
        document[component]["Tracing"]["Areas"] = areas;
    }
    return document;
}

// A tree with the product's folders as an installation has them; ui.dat is made by the case.
struct UiTree {
    ProductTree tree;
    UiTree() {
        for (const char* folder : {"data/catalogs", "data/catalogs/product", "data/log"}) {
            const std::string path = tree.root() + "/" + folder;
            EXPECT_EQ(::mkdir(path.c_str(), 0755), 0) << folder;
            EXPECT_EQ(::chmod(path.c_str(), 0755), 0) << folder;
        }
    }
    std::string uiDat() const { return tree.root() + "/" + kUiDat; }
    void writeUiDat(const std::string& text) const { tree.write(kUiDat, encipher(tree, text)); }
};

TEST(UserInterfaceDebugTraces, NewFileHoldsTheDefaultDocumentWithTheChanges) {
    QX_E2E_REQUIRE_ROOT();
    UiTree ui;
    const RunResult result =
        ui.tree.runUnrestricted({"--userinterface", "--debugtraces", "true", "--areas",
                                 "VRGP_SYNC_AREA:DEBUG,TYXXIPC_AREA_CLIENT:OFF", "--file_traces"});
    EXPECT_EQ(result.out, kResultOkText);
    EXPECT_EQ(result.exitCode, 0);
    expectWrittenDocument(ui.tree,
                          tracedDocument(kDefaultDocument, true,
                                         {{"TYXXIPC_AREA_CLIENT", 6}, {"VRGP_SYNC_AREA", 1}}));
    const struct stat file = lstatOf(ui.uiDat());
    EXPECT_EQ(file.st_mode & 07777, 0644u);
    EXPECT_EQ(folderEntries(ui.tree.dataDir() + "/catalogs/product"),
              std::vector<std::string>{"ui.dat"});
    // The components of every user trace into the log folder; the sticky bit keeps each one's
    // files (and the tool's own log) theirs.
    EXPECT_EQ(lstatOf(ui.tree.dataDir() + "/log").st_mode & 07777, 01777u);
    // Nothing of it is the agent's business.
    EXPECT_TRUE(ui.tree.journalCalls("DoCommandEx").empty());
    errorRecord(ui.tree,
                "Error loading config file: " + ui.tree.dataDir() + "/" + "catalogs/product/ui.dat",
                "KVELQXTOOLS_AREA_USERINTERFACE");
    // The pieces of the area text are traced under the tool's area.
    std::vector<std::string> split;
    for (const std::string& line : linesWith(toolLog(ui.tree), "Splitted string")) {
        if (line.find("[KVELQXTOOLS_AREA_QX_TOOLS]") != std::string::npos) {
            split.push_back(line);
        }
    }
    ASSERT_EQ(split.size(), 2u) << toolLog(ui.tree);
    EXPECT_NE(split[0].find("Splitted string \"VRGP_SYNC_AREA:DEBUG\""), std::string::npos)
        << split[0];
    EXPECT_NE(split[1].find("Splitted string \"TYXXIPC_AREA_CLIENT:OFF\""), std::string::npos)
        << split[1];
    // The key is the cipher's alone.
    for (const std::string& text : {result.out, result.err, toolLog(ui.tree)}) {
        EXPECT_EQ(text.find(ui.tree.uiConfigKey()), std::string::npos);
    }
}

TEST(UserInterfaceDebugTraces, ExistingFileKeepsItsOtherMembersOwnerAndMode) {
    QX_E2E_REQUIRE_ROOT();
    UiTree ui;
    const json stored = {
        {"Console",
         {{"Tracing",
           {{"Enabled", true}, {"Path", "/custom/gui.log"}, {"Areas", {{"OLD_AREA", 0}}}}},
          {"Theme", "dark"}}},
        {"Systray", {{"Tracing", {{"Enabled", true}, {"Level", 3}}}}},
        {"Version", 2},
        {"Name", "caf\xc3\xa9"},
    };
    ui.writeUiDat(stored.dump());
    ASSERT_EQ(::chown(ui.uiDat().c_str(), 1234, 1235), 0);
    ASSERT_EQ(::chmod(ui.uiDat().c_str(), 0640), 0);

    EXPECT_EQ(ui.tree.runUnrestricted({"--userinterface", "--debugtraces", "FALSE"}).out,
              kResultOkText);
    // Without --areas both "Areas" become empty objects.
    expectWrittenDocument(ui.tree, tracedDocument(stored, false, json::object()));
    const struct stat file = lstatOf(ui.uiDat());
    EXPECT_EQ(file.st_mode & 07777, 0640u);
    EXPECT_EQ(file.st_uid, 1234u);
    EXPECT_EQ(file.st_gid, 1235u);
    EXPECT_EQ(folderEntries(ui.tree.dataDir() + "/catalogs/product"),
              std::vector<std::string>{"ui.dat"});

    // A second run starts from what the first wrote.
    EXPECT_EQ(ui.tree
                  .runUnrestricted({"--userinterface", "--debugtraces", "TRUE", "--areas",
                                    "A:INFO,A:WARN,B,C:D:E,,X:verbose"})
                  .out,
              kResultOkText);
    expectWrittenDocument(ui.tree, tracedDocument(stored, true, {{"A", 3}, {"X", 7}}));
}

// With a named user given write by an access ACL the group bits show its mask: the rewrite
// keeps the ACL as it was, so the owning group, which only reads, gains no write.
TEST(UserInterfaceDebugTraces, ExistingFileKeepsItsAccessAcl) {
    QX_E2E_REQUIRE_ROOT();
    UiTree ui;
    ui.writeUiDat(kDefaultDocument.dump());
    ASSERT_EQ(::chown(ui.uiDat().c_str(), 0, 1235), 0);
    ASSERT_EQ(::chmod(ui.uiDat().c_str(), 0640), 0);
    ASSERT_TRUE(addAccessAcl(ui.uiDat(), "u:1234:rw"));
    const std::string acl = "user::rw-\nuser:1234:rw-\ngroup::r--\nmask::rw-\nother::---\n";
    ASSERT_EQ(accessAclText(ui.uiDat()), acl);

    EXPECT_EQ(ui.tree.runUnrestricted({"--userinterface", "--debugtraces", "FALSE"}).out,
              kResultOkText);
    expectWrittenDocument(ui.tree, tracedDocument(kDefaultDocument, false, json::object()));
    EXPECT_EQ(accessAclText(ui.uiDat()), acl);
    const struct stat file = lstatOf(ui.uiDat());
    EXPECT_EQ(file.st_uid, 0u);
    EXPECT_EQ(file.st_gid, 1235u);
    EXPECT_EQ(file.st_mode & 07777, 0660u);
}

// Another user's link in place of the log folder is left alone: what it points to keeps its
// mode.
TEST(UserInterfaceDebugTraces, LogFolderLinkIsNotFollowed) {
    QX_E2E_REQUIRE_ROOT();
    UiTree ui;
    const std::string log = ui.tree.dataDir() + "/log";
    const std::string elsewhere = ui.tree.root() + "/elsewhere";
    ASSERT_EQ(::rmdir(log.c_str()), 0);
    ASSERT_EQ(::mkdir(elsewhere.c_str(), 0700), 0);
    ASSERT_EQ(::chmod(elsewhere.c_str(), 0700), 0);
    ASSERT_EQ(::symlink(elsewhere.c_str(), log.c_str()), 0);
    ASSERT_EQ(::lchown(log.c_str(), 65534, 65534), 0);
    EXPECT_EQ(ui.tree.runUnrestricted({"--userinterface", "--debugtraces", "true"}).out,
              kResultOkText);
    EXPECT_EQ(lstatOf(elsewhere).st_mode & 07777, 0700u);
    expectWrittenDocument(ui.tree, tracedDocument(kDefaultDocument, true, json::object()));
}

// A link at ui.dat's name (to a root file of mode 0600, set-id bits and all) is replaced by
// root's own file no wider than the file read: 0600, never the set-id bits nor the 0644 of a new
// ui.dat; the file it pointed to stays as it was.
TEST(UserInterfaceDebugTraces, LinkedFileIsReplacedNoWiderThanTheFileRead) {
    QX_E2E_REQUIRE_ROOT();
    UiTree ui;
    const std::string stored = encipher(ui.tree, kDefaultDocument.dump());
    const std::string target = ui.tree.write("root-only.dat", stored);
    ASSERT_EQ(::chmod(target.c_str(), 06600), 0);
    ASSERT_EQ(::symlink(target.c_str(), ui.uiDat().c_str()), 0);
    EXPECT_EQ(ui.tree.runUnrestricted({"--userinterface", "--debugtraces", "false"}).out,
              kResultOkText);
    const struct stat file = lstatOf(ui.uiDat());
    EXPECT_TRUE(S_ISREG(file.st_mode));
    EXPECT_EQ(file.st_uid, 0u);
    EXPECT_EQ(file.st_mode & 07777, 0600u);
    expectWrittenDocument(ui.tree, tracedDocument(kDefaultDocument, false, json::object()));
    EXPECT_EQ(readFile(target), stored);
    EXPECT_EQ(lstatOf(target).st_mode & 07777, 06600u);
}

// In a folder with a default ACL a new ui.dat is what open(O_CREAT) makes there with mode 0644,
// nothing set over it: named entries and the group read at most, others as the ACL says, under
// umask 000 too.
TEST(UserInterfaceDebugTraces, NewFileInAFolderWithADefaultAclIsWhatOpenMakes) {
    QX_E2E_REQUIRE_ROOT();
    UiTree ui;
    const std::string folder = ui.tree.dataDir() + "/catalogs/product";
    ASSERT_TRUE(addAccessAcl(folder, "d:u:4323:rw,d:g::rw,d:o::-")) << "setfacl (package acl)";
    const mode_t mask = ::umask(0);
    const RunResult result = ui.tree.runUnrestricted({"--userinterface", "--debugtraces", "true"});
    const int fd = ::open((folder + "/by-open").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    ::umask(mask);
    ASSERT_GE(fd, 0);
    ::close(fd);
    EXPECT_EQ(result.out, kResultOkText);
    expectWrittenDocument(ui.tree, tracedDocument(kDefaultDocument, true, json::object()));
    EXPECT_EQ(accessAclText(ui.uiDat()), accessAclText(folder + "/by-open"));
    EXPECT_EQ(lstatOf(ui.uiDat()).st_mode & 07777, lstatOf(folder + "/by-open").st_mode & 07777);
    EXPECT_EQ(lstatOf(ui.uiDat()).st_mode & 022, 0u);
}

// ui.dat is read through the walk its rewrite takes, by the rules of a write: in a folder others
// may write, a link of another user's at its name, a second name of root's file or another
// user's file is refused, said on standard error, and skipped: nothing is written, the name and
// what it led to (root's, never to be read) stay as they were.
TEST(UserInterfaceDebugTraces, FileOthersCouldHavePutThereIsNotRead) {
    QX_E2E_REQUIRE_ROOT();
    constexpr uid_t kOtherUser = 1001;
    enum class At { kOthersLink, kHardLink, kOthersFile };
    const struct {
        const char* name;
        mode_t folderMode;
        At at;
        const char* reason;
    } cases[] = {
        {"another user's link, group folder", 0775, At::kOthersLink,
         "passes through a link of another user"},
        {"another user's link, sticky folder", 01777, At::kOthersLink,
         "passes through a link of another user"},
        {"second name of root's file", 0775, At::kHardLink, "has more than one link"},
        {"another user's file", 0775, At::kOthersFile, "is owned by another user"},
    };
    json secretDocument = kDefaultDocument;
    secretDocument["Secret"] = "root's alone";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UiTree ui;
        const std::string folder = ui.tree.root() + "/data/catalogs/product";
        ASSERT_EQ(::chown(folder.c_str(), 0, 100), 0);
        ASSERT_EQ(::chmod(folder.c_str(), c.folderMode), 0);
        const std::string stored = encipher(ui.tree, secretDocument.dump());
        const std::string secret = ui.tree.write("secret.dat", stored);
        ASSERT_EQ(::chmod(secret.c_str(), 0600), 0);
        switch (c.at) {
            case At::kOthersLink:
                ASSERT_EQ(::symlink(secret.c_str(), ui.uiDat().c_str()), 0);
                ASSERT_EQ(::lchown(ui.uiDat().c_str(), kOtherUser, kOtherUser), 0);
                break;
            case At::kHardLink:
                ASSERT_EQ(::link(secret.c_str(), ui.uiDat().c_str()), 0);
                break;
            case At::kOthersFile:
                ui.tree.write(kUiDat, stored);
                ASSERT_EQ(::chown(ui.uiDat().c_str(), kOtherUser, kOtherUser), 0);
                break;
        }
        const struct stat before = lstatOf(ui.uiDat());
        const RunResult result =
            ui.tree.runUnrestricted({"--userinterface", "--debugtraces", "false"});
        EXPECT_EQ(result.out, extendedFailureText(
                                  "Error writing file. This command must be launched by admin"));
        EXPECT_NE(result.err.find("qx-tools: user-interface configuration not read: " +
                                  ui.tree.dataDir() + "/catalogs/product/ui.dat " + c.reason),
                  std::string::npos)
            << result.err;
        const struct stat after = lstatOf(ui.uiDat());
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_uid, before.st_uid);
        EXPECT_EQ(folderEntries(folder), std::vector<std::string>{"ui.dat"});
        EXPECT_EQ(readFile(secret), stored);
        EXPECT_EQ(readFile(ui.uiDat()), stored);
        EXPECT_EQ(lstatOf(secret).st_mode & 07777, 0600u);
    }
}

// A stored text that gives no usable document is replaced by the default one.
TEST(UserInterfaceDebugTraces, UnusableFileIsReplacedByTheDefault) {
    QX_E2E_REQUIRE_ROOT();
    const struct {
        const char* name;
        bool enciphered;  // under the tree's key; false: the bytes are stored as they are
        std::string stored;
    } cases[] = {
        {"empty object", true, "{}"}, {"empty array", true, "[]"},
        {"null", true, "null"},       {"not json", true, "{\"Console\": "},
        {"empty file", false, ""},    {"not whole blocks", false, std::string(20, 'z')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UiTree ui;
        ui.tree.write(kUiDat, c.enciphered ? encipher(ui.tree, c.stored) : c.stored);
        EXPECT_EQ(ui.tree.runUnrestricted({"--userinterface", "--debugtraces", "true"}).out,
                  kResultOkText);
        expectWrittenDocument(ui.tree, tracedDocument(kDefaultDocument, true, json::object()));
    }
}

// The key is the settings file's: a document enciphered under another key deciphers to bytes
// that are no JSON.
TEST(UserInterfaceDebugTraces, FileUnderAnotherKeyReadsAsUnparsable) {
    QX_E2E_REQUIRE_ROOT();
    UiTree ui;
    const json stored = tracedDocument(kDefaultDocument, false, {{"KEEP", 1}});
    ui.tree.write(kUiDat, aesEcb(randomHexKey(), stored.dump(), true));
    EXPECT_EQ(ui.tree
                  .runUnrestricted({"--userinterface", "--debugtraces", "true", "--areas",
                                    "A:DEBUG", "--file_traces"})
                  .out,
              kResultOkText);
    expectWrittenDocument(ui.tree, tracedDocument(kDefaultDocument, true, {{"A", 1}}));
    errorRecord(ui.tree, "Exception parsing config file", "KVELQXTOOLS_AREA_USERINTERFACE");
    errorRecord(ui.tree, "Create default json", "KVELQXTOOLS_AREA_USERINTERFACE");
}

// Every failure leaves ui.dat byte for byte as it was and creates nothing beside it. A document
// of a shape the components never write is also said, with the file, on standard error and in an
// ERROR record; one short of a member is the document's alone.
TEST(UserInterfaceDebugTraces, FailuresLeaveTheFileUnchanged) {
    QX_E2E_REQUIRE_ROOT();
    const std::string invalidJson = extendedFailureText("Invalid json format");
    const std::string noKey = extendedFailureText("User interface configuration key not available");
    enum class Setup {
        kNone,
        kNoDataDir,
        kRelativeDataDir,
        kNoKeySetting,
        kBadKey,
        kSettingsWritableByGroup
    };
    const struct {
        const char* name;
        std::string stored;
        Setup setup;
        std::vector<std::string> extraArgs;
        std::string expected;
        bool unexpectedTypes = false;  // said as such; otherwise nothing on standard error
    } cases[] = {
        {"no Systray",
         R"({"Console":{"Tracing":{"Enabled":true}}})",
         Setup::kNone,
         {},
         invalidJson},
        {"Enabled null",
         R"({"Console":{"Tracing":{"Enabled":true}},"Systray":{"Tracing":{"Enabled":null}}})",
         Setup::kNone,
         {},
         invalidJson},
        {"Tracing not an object",
         R"({"Console":{"Tracing":[true]},"Systray":{"Tracing":{"Enabled":true}}})",
         Setup::kNone,
         {},
         invalidJson,
         true},
        {"Systray not an object",
         R"({"Console":{"Tracing":{"Enabled":true}},"Systray":"on"})",
         Setup::kNone,
         {},
         invalidJson,
         true},
        {"a non-empty array", "[1]", Setup::kNone, {}, invalidJson, true},
        {"a string", "\"text\"", Setup::kNone, {}, invalidJson, true},
        {"a number", "42", Setup::kNone, {}, invalidJson, true},
        {"Console a number, Systray an array",
         R"({"Console":5,"Systray":[]})",
         Setup::kNone,
         {},
         invalidJson,
         true},
        {"no data directory",
         kDefaultDocument.dump(),
         Setup::kNoDataDir,
         {},
         extendedFailureText("Data directory not found")},
        {"relative data directory (the working folder's data/)",
         kDefaultDocument.dump(),
         Setup::kRelativeDataDir,
         {},
         extendedFailureText("Data directory not found")},
        {"no key setting", kDefaultDocument.dump(), Setup::kNoKeySetting, {}, noKey},
        {"key not hexadecimal", kDefaultDocument.dump(), Setup::kBadKey, {}, noKey},
        {"settings writable by group",
         kDefaultDocument.dump(),
         Setup::kSettingsWritableByGroup,
         {},
         noKey},
        {"areas not UTF-8",
         kDefaultDocument.dump(),
         Setup::kNone,
         {"--areas", "A\xff:DEBUG"},
         invalidParametersText("Invalid input params.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UiTree ui;
        ui.writeUiDat(c.stored);
        const std::string before = readFile(ui.uiDat());
        switch (c.setup) {
            case Setup::kNoDataDir:
                ui.tree.writeDeployConf("INSTALL_DIR=" + ui.tree.installDir() + "\n");
                break;
            case Setup::kRelativeDataDir:
                ui.tree.writeDeployConf("INSTALL_DIR=" + ui.tree.installDir() +
                                        "\nDATA_DIR=data\n");
                break;
            case Setup::kNoKeySetting:
                ui.tree.writeSettings("KIT_CALLER_KEY=" + ui.tree.callerKey() + "\n");
                break;
            case Setup::kBadKey:
                ui.tree.writeSettings("KIT_CALLER_KEY=" + ui.tree.callerKey() +
                                      "\nUI_CONFIG_KEY=" + std::string(31, '0') + "g\n");
                break;
            case Setup::kSettingsWritableByGroup:
                ASSERT_EQ(::chmod((ui.tree.etcDir() + "/qx-tools.conf").c_str(), 0620), 0);
                break;
            case Setup::kNone:
                break;
        }
        std::vector<std::string> args = {"--userinterface", "--debugtraces", "true"};
        args.insert(args.end(), c.extraArgs.begin(), c.extraArgs.end());
        if (c.unexpectedTypes) {
            args.push_back("--file_traces");
        }
        const RunResult result = ui.tree.runUnrestricted(args);
        EXPECT_EQ(result.out, c.expected);
        EXPECT_EQ(result.exitCode, 0);
        if (c.unexpectedTypes) {
            const std::string said = "user-interface configuration not read: " + ui.uiDat() +
                                     " has values of unexpected JSON types";
            EXPECT_EQ(result.err, "qx-tools: " + said + "\n");
            errorRecord(ui.tree, said, "KVELQXTOOLS_AREA_USERINTERFACE");
        } else if (c.expected == invalidJson) {
            EXPECT_EQ(result.err, "");
        }
        EXPECT_EQ(readFile(ui.uiDat()), before);
        EXPECT_EQ(folderEntries(ui.tree.dataDir() + "/catalogs/product"),
                  std::vector<std::string>{"ui.dat"});
        // Nothing of the command lands in the working directory either (without a data
        // directory the start-up makes its log folder there, never opened to all).
        EXPECT_FALSE(fileExists(ui.tree.root() + "/catalogs"));
        if (fileExists(ui.tree.root() + "/log")) {
            EXPECT_EQ(lstatOf(ui.tree.root() + "/log").st_mode & 01002, 0u);
        }
        if (c.expected != invalidJson) {
            // Refused before the log folder was touched.
            EXPECT_EQ(lstatOf(ui.tree.dataDir() + "/log").st_mode & 07777, 0755u);
        }
    }
}

// A ui.dat beyond the read bound is refused and said, not replaced by the default document: it
// may hold a user's own settings. A change whose file, indented and enciphered, would be beyond
// the bound is not written, and said: every later command would refuse it.
TEST(UserInterfaceDebugTraces, NothingBeyondTheReadBoundIsReadOrWritten) {
    QX_E2E_REQUIRE_ROOT();
    constexpr size_t kReadBound = 16 * 1024 * 1024;
    // Compact, of exactly `size` bytes.
    const auto compact = [](size_t size) {
        json document = tracedDocument(kDefaultDocument, false, json::object());
        document["Padding"] = "";
        const size_t frame = document.dump().size();
        document["Padding"] = std::string(size - frame, 'p');
        return document.dump();
    };
    const struct {
        const char* what;
        size_t size;
        std::string said;
    } cases[] = {
        {"a file beyond the bound", kReadBound + 16,
         "user-interface configuration not read: {} is too large"},
        {"a file at the bound, indented beyond it", kReadBound,
         "user-interface configuration not written: {} would be too large to read back (more "
         "than " +
             std::to_string(kReadBound) + " bytes)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        UiTree ui;
        const std::string text = compact(c.size);
        ui.writeUiDat(text);
        const std::string stored = readFile(ui.uiDat());
        ASSERT_EQ(stored.size(), c.size);
        const RunResult result =
            ui.tree.runUnrestricted({"--userinterface", "--debugtraces", "true"});
        EXPECT_EQ(result.out, extendedFailureText(
                                  "Error writing file. This command must be launched by admin"));
        std::string said = "qx-tools: " + c.said + "\n";
        said.replace(said.find("{}"), 2, ui.uiDat());
        EXPECT_EQ(result.err, said);
        EXPECT_TRUE(readFile(ui.uiDat()) == stored);
        EXPECT_EQ(folderEntries(ui.tree.dataDir() + "/catalogs/product"),
                  std::vector<std::string>{"ui.dat"});
    }
}

// A data directory the tool cannot write to, or one without the file's folder: the write fails
// as a whole, said with the file and the system's reason, on standard error and in the log.
TEST(UserInterfaceDebugTraces, WriteFailureIsSaidAndKeepsTheOldFile) {
    QX_E2E_REQUIRE_ROOT();
    const std::string dataDir = "/var/opt/qx-e2e-ui-readonly";
    const std::string uiDatPath = dataDir + "/catalogs/product/ui.dat";
    for (const bool folderMissing : {false, true}) {
        SCOPED_TRACE(folderMissing ? "no catalogs/product folder" : "read-only data directory");
        ProductTree tree;
        const std::string stored = encipher(tree, kDefaultDocument.dump());
        if (!folderMissing) {
            tree.write("readonly/catalogs/product/ui.dat", stored);
        }
        tree.write("readonly/log/.keep", "");
        tree.bindDirectory(
            "readonly", dataDir,
            folderMissing ? ProductTree::Access::ReadWrite : ProductTree::Access::ReadOnly);
        tree.writeDeployConf("INSTALL_DIR=" + tree.installDir() + "\nDATA_DIR=" + dataDir + "\n");
        const std::string said =
            "user-interface configuration not written: " + uiDatPath + " cannot be written: " +
            (folderMissing ? "No such file or directory" : "Read-only file system");
        const RunResult result =
            tree.runUnrestricted({"--userinterface", "--debugtraces", "true", "--console_traces"});
        EXPECT_EQ(result.err, "qx-tools: " + said + "\n");
        const std::size_t at = result.out.find(said + " (");
        if (at == std::string::npos) {
            ADD_FAILURE() << "no trace record of it: " << result.out;
        } else {
            const std::size_t lineStart = result.out.rfind('\n', at) + 1;
            EXPECT_NE(result.out.substr(lineStart, at - lineStart).find(" ERROR "),
                      std::string::npos);
        }
        EXPECT_NE(result.out.find(extendedFailureText(
                      "Error writing file. This command must be launched by admin")),
                  std::string::npos);
        if (folderMissing) {
            EXPECT_FALSE(fileExists(tree.root() + "/readonly/catalogs"));
        } else {
            EXPECT_EQ(readFile(tree.root() + "/readonly/catalogs/product/ui.dat"), stored);
            EXPECT_EQ(folderEntries(tree.root() + "/readonly/catalogs/product"),
                      std::vector<std::string>{"ui.dat"});
        }
    }
}

// Another user cannot read the root-only settings file, so has no key.
TEST(UserInterfaceDebugTraces, NonRootUserHasNoKey) {
    QX_E2E_REQUIRE_ROOT();
    UiTree ui;
    ui.writeUiDat(kDefaultDocument.dump());
    const std::string before = readFile(ui.uiDat());
    ASSERT_EQ(::chmod(ui.tree.root().c_str(), 0755), 0);
    ui.tree.runAsUser(65534, 65534);
    EXPECT_EQ(ui.tree.runUnrestricted({"--userinterface", "--debugtraces", "true"}).out,
              extendedFailureText("User interface configuration key not available"));
    EXPECT_EQ(readFile(ui.uiDat()), before);
}

json uiRequest(int operation, int id) {
    return {{"CMD", "CMD_UI"}, {"OPT", operation}, {"ID", id}};
}

json uiChange(int id, const json& value) {
    json request = uiRequest(1, id);
    request["VALUE"] = value;
    return request;
}

TEST(UserInterfaceAgentValues, RequestsAndDocuments) {
    QX_E2E_REQUIRE_ROOT();
    const json enabledRead = uiRequest(0, 0);
    const json intervalRead = uiRequest(0, 3);
    const std::string invalidInput = invalidParametersText("Invalid input params.");
    const std::string invalidValue = invalidParametersText("Invalid value for debugtraces params.");
    const json failedOnce = {{{"rc", 31}, {"answer", "not read"}}};
    expectCommandCases(
        {
            {{"--userinterface", "--enabled", "--get"},
             {},
             printedText({{"RESULT", true}}),
             {enabledRead}},
            {{"--userinterface", "--enabled", "--get", "--set", "false"},
             {answerRule(enabledRead, answerText(R"({"RESULT_VALUE": false})"))},
             printedText({{"RESULT", false}}),
             {enabledRead}},
            {{"--userinterface", "--enabled", "--set", "TRUE"},
             {},
             kResultOkText,
             {uiChange(0, true)}},
            {{"--userinterface", "--enabled", "--set", "false"},
             {},
             kResultOkText,
             {uiChange(0, false)}},
            {{"--userinterface", "--refreshanalysisinterval", "--get"},
             {},
             printedText({{"RESULT", 5}}),
             {intervalRead}},
            {{"--userinterface", "--refreshanalysisinterval", "--get"},
             {answerRule(intervalRead, answerText(R"({"RESULT_VALUE": 4294967295})"))},
             printedText({{"RESULT", 4294967295u}}),
             {intervalRead}},
            // The interval goes to the agent as given.
            {{"--userinterface", "--refreshanalysisinterval", "--set", "10 min"},
             {},
             kResultOkText,
             {uiChange(3, "10 min")}},
            {{"--userinterface", "--refreshanalysisinterval", "--set", ""},
             {},
             kResultOkText,
             {uiChange(3, "")}},
            // --debugtraces as the last word selects nothing; the next row decides.
            {{"--userinterface", "--enabled", "--get", "--debugtraces"},
             {},
             printedText({{"RESULT", true}}),
             {enabledRead}},
            // Refused before anything is sent.
            {{"--userinterface"}, {}, invalidInput, {}},
            {{"--userinterface", "--debugtraces"}, {}, invalidInput, {}},
            {{"--userinterface", "--debugtraces", "yes"}, {}, invalidValue, {}},
            {{"--userinterface", "--enabled"}, {}, invalidInput, {}},
            {{"--userinterface", "--enabled", "--set"}, {}, invalidInput, {}},
            {{"--userinterface", "--enabled", "--set", "True"}, {}, invalidValue, {}},
            {{"--userinterface", "--refreshanalysisinterval"}, {}, invalidInput, {}},
            {{"--userinterface", "--refreshanalysisinterval", "--set"}, {}, invalidInput, {}},
            {{"--userinterface", "--refreshanalysisinterval", "--set", "1\xff"},
             {},
             invalidInput,
             {}},
        },
        Build::kUnrestricted, Container::kPassed);
}

// Whatever goes wrong with the agent, the value commands print {"RESULT": "FAILED"}.
TEST(UserInterfaceAgentValues, AnyFailurePrintsFailed) {
    QX_E2E_REQUIRE_ROOT();
    const json enabledRead = uiRequest(0, 0);
    const json intervalRead = uiRequest(0, 3);
    const json refused = {{{"rc", 31}, {"answer", "not read"}}};
    const std::vector<std::string> getEnabled = {"--userinterface", "--enabled", "--get"};
    const std::vector<std::string> getInterval = {"--userinterface", "--refreshanalysisinterval",
                                                  "--get"};
    std::vector<CommandCase> cases = {
        {{"--userinterface", "--enabled", "--set", "true"},
         {answerRule({{"CMD", "CMD_UI"}}, refused)},
         kResultFailedText,
         {uiChange(0, true)}},
        {{"--userinterface", "--refreshanalysisinterval", "--set", "7"},
         {answerRule({{"CMD", "CMD_UI"}}, refused)},
         kResultFailedText,
         {uiChange(3, "7")}},
    };
    // Answers the reads cannot use: a refusal, an empty or broken answer, a missing, null or
    // mistyped value, a number out of range.
    for (const json& answers : {refused, answerText(""), answerText("not json"), answerText("{}"),
                                answerText(R"({"RESULT_VALUE": null})"),
                                answerText(R"({"RESULT_VALUE": "yes"})"), answerText("[1]")}) {
        cases.push_back(
            {getEnabled, {answerRule(enabledRead, answers)}, kResultFailedText, {enabledRead}});
        cases.push_back(
            {getInterval, {answerRule(intervalRead, answers)}, kResultFailedText, {intervalRead}});
    }
    for (const char* value : {"1e20", "\"5\"", "[5]"}) {
        cases.push_back({getInterval,
                         {answerRule(intervalRead, answerText(std::string(R"({"RESULT_VALUE": )") +
                                                              value + "}"))},
                         kResultFailedText,
                         {intervalRead}});
    }
    expectCommandCases(cases, Build::kUnrestricted);

    ProductTree missing;
    missing.removeKit();
    for (const std::vector<std::string>& args :
         {getEnabled, getInterval,
          std::vector<std::string>{"--userinterface", "--enabled", "--set", "true"}}) {
        EXPECT_EQ(missing.runUnrestricted(args).out,
                  kitLoadErrorText(missing.installDir()) + kResultFailedText);
    }
}

}  // namespace
}  // namespace qx::test::e2e
