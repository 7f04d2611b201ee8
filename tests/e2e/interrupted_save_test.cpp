// Saves killed with SIGKILL at every step: the crash-points preload ends the saving process
// just before its Nth write piece, sync, mode, owner or ACL change, close, link, rename or unlink
// in the file's folder, for N = 1, 2, ... until a run completes. After each run the file must
// be the old one or the new one, whole, with the old owner, mode and access ACL, and at most the
// one leftover temporary the atomic writer documents may stand beside it, which no one may read
// or write who could not the old file. The folder's default ACL names a user who may not.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "e2e/harness.h"
#include "e2e/ui_cipher.h"
#include "testsupport/access_acl.h"

namespace qx::test::e2e {
namespace {

using nlohmann::json;

constexpr uid_t kOwner = 4321;
constexpr gid_t kGroup = 4322;
constexpr int kMaxSteps = 2000;
// Given every new file of the folder, and no right to the old one.
constexpr char kFolderDefaultAcl[] = "d:u:4324:rwx";

// The old file's permissions, as its whole access ACL (setfacl --set), and the mode they make.
struct OldPermissions {
    const char* name;
    const char* acl;
    mode_t mode;
};

const OldPermissions kOldPermissions[] = {
    {"Mode", "u::rw,g::r,o::-", 0640},
    // The group bits show the mask that the named user's write opened; the group only reads.
    {"AccessAcl", "u::rw,u:4323:rw,g::r,m::rw,o::-", 0660},
};

// One file the product saves, and how to save it.
struct InterruptedSave {
    const char* name;
    // The file's path on the host, inside the tree.
    std::function<std::string(const ProductTree&)> file;
    // The file's folder as the saving process sees it (the same unless the run maps it).
    std::function<std::string(const ProductTree&)> folderSeenBySaver;
    // The file before the save.
    std::function<std::string(const ProductTree&)> oldContent;
    // Runs the save; the preload's variables are already set on the tree.
    std::function<RunResult(const ProductTree&)> save;
    // Whether a complete new file has this content.
    std::function<bool(const ProductTree&, const std::string&)> isNew;
    // The folder's file system has no unnamed files: the temporary is named from the start.
    bool namedTemporary = false;
    // Nor renameat2 flags: the temporary is renamed over the name, not exchanged with it.
    bool noRenameFlags = false;
};

void PrintTo(const InterruptedSave& save, std::ostream* out) { *out << save.name; }
void PrintTo(const OldPermissions& permissions, std::ostream* out) { *out << permissions.name; }

std::string folderOf(const std::string& path) { return path.substr(0, path.rfind('/')); }

std::string probeFile(const ProductTree& tree) { return tree.root() + "/saved/target.cfg"; }
std::string watchdogFile(const ProductTree& tree) {
    return tree.dataDir() + "/watchdog/cfgFile.cfg";
}
std::string uiDatFile(const ProductTree& tree) {
    return tree.dataDir() + "/catalogs/product/ui.dat";
}
std::string hostFolder(const std::string& path) { return folderOf(path); }

// Long enough that the content is written in many pieces.
std::string padding() { return std::string(120, 'p'); }

json settingsDocument(const std::string& level) {
    return {{"Settings", {{"Level", level}, {"Padding", padding()}}}};
}

json watchdogDocument(bool debugTraces) {
    return {{"ProtectionSettings",
             {{"WatchdogService",
               {{"DebugTraces", debugTraces},
                {"Services", {{{"Path", "/opt/ep/bin/kvelhostd"}}}},
                {"Padding", padding()}}}}}};
}

json uiDocument(bool enabled) {
    json document;
    for (const char* component : {"Console", "Systray"}) {
        document[component]["Tracing"] = {
            {"Enabled", enabled}, {"Path", "/var/log/" + padding()}, {"Areas", json::object()}};
    }
    return document;
}

// The deciphered document of a ui.dat, or null when the text is not one.
json uiDatDocument(const ProductTree& tree, const std::string& cipherText) {
    if (cipherText.empty() || cipherText.size() % 16 != 0) {
        return nullptr;
    }
    const std::string plain = aesEcb(tree.uiConfigKey(), cipherText, false);
    return json::parse(plain.substr(0, plain.find('\0')), nullptr, false);
}

bool isJson(const std::string& text, const json& expected) {
    return json::parse(text, nullptr, false) == expected;
}

std::string probeFolder(const ProductTree& tree) { return hostFolder(probeFile(tree)); }

InterruptedSave wholeFileWriter(const char* name, bool namedTemporary, bool noRenameFlags = false) {
    return {name,
            probeFile,
            probeFolder,
            [](const ProductTree&) { return "old content " + padding(); },
            [](const ProductTree& tree) {
                return tree.run(QX_E2E_ATOMIC_WRITER_PROBE,
                                {"raw", probeFile(tree), "new content, longer " + padding()});
            },
            [](const ProductTree&, const std::string& text) {
                return text == "new content, longer " + padding();
            },
            namedTemporary,
            noRenameFlags};
}

std::vector<InterruptedSave> saves() {
    return {
        wholeFileWriter("WholeFileWriter", false),
        wholeFileWriter("WholeFileWriterNamedTemporary", true),
        wholeFileWriter("WholeFileWriterWithoutExchange", false, true),
        {"JsonConfigurationFile", probeFile, probeFolder,
         [](const ProductTree&) { return settingsDocument("old").dump(4) + "\n"; },
         [](const ProductTree& tree) {
             return tree.run(QX_E2E_ATOMIC_WRITER_PROBE, {"json", probeFile(tree), "Level", "new"});
         },
         [](const ProductTree&, const std::string& text) {
             return text == settingsDocument("new").dump(4) + "\n";
         }},
        {"WatchdogDebugTraces", watchdogFile,
         [](const ProductTree& tree) { return hostFolder(watchdogFile(tree)); },
         [](const ProductTree&) { return watchdogDocument(false).dump(2); },
         [](const ProductTree& tree) {
             return tree.runTool({"--watchdog", "--debugtraces", "TRUE"});
         },
         [](const ProductTree&, const std::string& text) {
             return isJson(text, watchdogDocument(true));
         }},
        {"UserInterfaceDebugTraces", uiDatFile,
         [](const ProductTree& tree) { return hostFolder(uiDatFile(tree)); },
         [](const ProductTree& tree) {
             return aesEcb(tree.uiConfigKey(), uiDocument(false).dump(), true);
         },
         [](const ProductTree& tree) {
             return tree.runUnrestricted({"--userinterface", "--debugtraces", "true"});
         },
         [](const ProductTree& tree, const std::string& text) {
             return uiDatDocument(tree, text) == uiDocument(true);
         }},
    };
}

// A fresh file each time, so that nothing of the last run's file stays; setfacl --set gives it
// exactly the ACL asked for, not the folder's default.
void putOldFile(const std::string& path, const std::string& content,
                const OldPermissions& permissions) {
    ::unlink(path.c_str());
    writeFile(path, content);
    ASSERT_EQ(::chown(path.c_str(), kOwner, kGroup), 0);
    ASSERT_TRUE(setAccessAcl(path, permissions.acl)) << "setfacl (package acl)";
}

std::vector<std::string> strayEntries(const std::string& folder, const std::string& fileName) {
    std::vector<std::string> stray = folderEntries(folder);
    stray.erase(std::remove(stray.begin(), stray.end(), fileName), stray.end());
    return stray;
}

struct Permissions {
    uid_t owner;
    gid_t group;
    mode_t mode;
    std::string acl;
    bool operator==(const Permissions& other) const {
        return owner == other.owner && group == other.group && mode == other.mode &&
               acl == other.acl;
    }
};

void PrintTo(const Permissions& permissions, std::ostream* out) {
    *out << "owner " << permissions.owner << ":" << permissions.group << ", mode " << std::oct
         << permissions.mode << std::dec << ", ACL\n"
         << permissions.acl;
}

Permissions permissionsOf(const std::string& path) {
    struct stat info = {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    EXPECT_TRUE(S_ISREG(info.st_mode)) << path;
    return {info.st_uid, info.st_gid, info.st_mode & 07777, accessAclText(path)};
}

// A temporary no one but its owner (root, or the old file's owner once it has it) may use: with
// an ACL the group bits are its mask, so none of them leaves its named entries nothing either.
bool isOwnersAlone(const Permissions& temporary) {
    return (temporary.owner == 0 || temporary.owner == kOwner) && (temporary.mode & 077) == 0;
}

using SaveAndPermissions = std::tuple<InterruptedSave, OldPermissions>;

class InterruptedSaveTest : public ::testing::TestWithParam<SaveAndPermissions> {};

TEST_P(InterruptedSaveTest, FileIsOldOrNewWholeWithOwnerModeAndAcl) {
    QX_E2E_REQUIRE_ROOT();
    const InterruptedSave& save = std::get<0>(GetParam());
    const OldPermissions& oldPermissions = std::get<1>(GetParam());
    ProductTree tree;
    const std::string file = save.file(tree);
    const std::string folder = folderOf(file);
    const std::string fileName = file.substr(folder.size() + 1);
    tree.write(file.substr(tree.root().size() + 1), "");
    ASSERT_TRUE(addAccessAcl(folder, kFolderDefaultAcl)) << "setfacl (package acl)";
    tree.setEnv("LD_PRELOAD", QX_E2E_CRASH_POINTS);
    tree.setEnv("QX_CRASH_FOLDER", save.folderSeenBySaver(tree));
    tree.setEnv("QX_CRASH_NO_TMPFILE", save.namedTemporary ? "1" : "0");
    tree.setEnv("QX_CRASH_RENAME_FLAGS_ERROR", save.noRenameFlags ? std::to_string(EINVAL) : "0");
    // The preload comes before the sanitizers' runtime in the sanitized build.
    const char* asan = std::getenv("ASAN_OPTIONS");
    tree.setEnv("ASAN_OPTIONS",
                std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0");
    putOldFile(file, save.oldContent(tree), oldPermissions);
    const Permissions old = permissionsOf(file);
    ASSERT_EQ(old.mode, oldPermissions.mode) << old.acl;

    int oldSeen = 0;
    int newSeen = 0;
    int partialTemporaries = 0;
    int step = 1;
    for (; step <= kMaxSteps; ++step) {
        SCOPED_TRACE("killed before step " + std::to_string(step));
        putOldFile(file, save.oldContent(tree), oldPermissions);
        tree.setEnv("QX_CRASH_AT", std::to_string(step));
        const RunResult result = save.save(tree);
        const std::string content = readFile(file);
        const bool isOld = content == save.oldContent(tree);
        const bool isNew = save.isNew(tree, content);
        EXPECT_TRUE(isOld || isNew) << "content after the kill: " << content;
        oldSeen += isOld ? 1 : 0;
        newSeen += isNew ? 1 : 0;
        EXPECT_EQ(permissionsOf(file), old);
        const std::vector<std::string> stray = strayEntries(folder, fileName);
        EXPECT_LE(stray.size(), 1u) << "leftovers accumulate: " << testing::PrintToString(stray);
        for (const std::string& name : stray) {
            const Permissions temporary = permissionsOf(folder + "/" + name);
            EXPECT_TRUE(isOwnersAlone(temporary) || temporary == old)
                << name << ": " << testing::PrintToString(temporary);
            partialTemporaries += isOwnersAlone(temporary) ? 1 : 0;
        }
        if (result.signal == 0) {
            EXPECT_EQ(result.exitCode, 0) << result.err;
            EXPECT_TRUE(isNew);
            break;
        }
        ASSERT_EQ(result.signal, SIGKILL) << result.err;
    }
    EXPECT_LT(step, kMaxSteps) << "the save never completed";
    RecordProperty("kill_points", step - 1);
    EXPECT_GT(oldSeen, 1);
    EXPECT_GE(newSeen, 1);
    // Only a temporary named from the start is seen before it has the old file's permissions.
    if (save.namedTemporary) {
        EXPECT_GT(partialTemporaries, 0);
    } else {
        EXPECT_EQ(partialTemporaries, 0);
    }
    // A completed save removes what killed ones left.
    EXPECT_EQ(strayEntries(folder, fileName), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Saves, InterruptedSaveTest,
                         ::testing::Combine(::testing::ValuesIn(saves()),
                                            ::testing::ValuesIn(kOldPermissions)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    std::get<1>(info.param).name;
                         });

}  // namespace
}  // namespace qx::test::e2e
