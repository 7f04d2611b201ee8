// A rewrite whose name another user of its folder takes over at each moment of the save: during
// the read, between the read and the write, between the check and the rename (the sync), and
// just before the rename. The crash-points preload makes the swap in the saving process itself,
// at the chosen call: what stands at the name trades places with an entry made beside it,
// another user's file, folder or FIFO, another user's link to the very file read (so that only
// its owner tells it from a link the tool may follow), or nothing. Whatever was put there stays
// as it was, the file read stays whole under the name it was moved to, nothing of the save is
// left in the folder, and the command reports a failed write, said on standard error.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "e2e/expected_documents.h"
#include "e2e/harness.h"
#include "e2e/ui_cipher.h"

namespace qx::test::e2e {
namespace {

using nlohmann::json;

constexpr uid_t kOtherUser = 1001;
constexpr gid_t kFolderGroup = 5678;

// What stood at the name when the save began: root's file, root's link to a file of root's
// beside it (read through, then replaced by a new file), or nothing.
enum class Stood { kFile, kRootsLink, kNothing };
// What the other user puts at the name.
enum class Put { kOthersFile, kOthersLink, kOthersFolder, kOthersFifo, kNothing };

// A moment of the save: the preload's call just before which the swap is made.
struct Moment {
    const char* call;
    const char* name;
    bool afterTheLook;  // the writer has looked at what it replaces (owner, mode) by then
};

const Moment kMoments[] = {
    {"read", "DuringTheRead", false},
    {"write", "BeforeTheWrite", false},
    {"fsync", "AfterTheCheck", true},
    {"rename", "JustBeforeTheRename", true},
};

// One file the product rewrites, and how.
struct Saver {
    const char* name;
    const char* folder;                                      // under the tree's root
    const char* fileName;                                    // in that folder
    std::function<std::string(const ProductTree&)> content;  // the file before the save
    std::function<RunResult(const ProductTree&, const std::string& path)> save;
    std::string failed;       // standard output of a failed save
    const char* consequence;  // of a refused read, on standard error ("" for none)
    const char* notWritten;   // of a write that left what was put there, on standard error
    bool readsFirst;          // a rewrite: the file is read before it is written
    bool savesOverNothing;    // saves where nothing stood at the name
};

void PrintTo(const Saver& saver, std::ostream* out) { *out << saver.name; }
void PrintTo(const Moment& moment, std::ostream* out) { *out << moment.name; }

json watchdogDocument() {
    return {{"ProtectionSettings",
             {{"WatchdogService",
               {{"DebugTraces", false}, {"Services", {{{"Path", "/opt/ep/bin/kvelhostd"}}}}}}}}};
}

json uiDocument() {
    json document;
    for (const char* component : {"Console", "Systray"}) {
        document[component]["Tracing"] = {
            {"Enabled", false}, {"Path", "/var/log/ui.log"}, {"Areas", json::object()}};
    }
    return document;
}

const Saver kSavers[] = {
    {"Watchdog", "data/watchdog", "cfgFile.cfg",
     [](const ProductTree&) { return watchdogDocument().dump(2); },
     [](const ProductTree& tree, const std::string&) {
         return tree.runTool({"--watchdog", "--debugtraces", "TRUE"});
     },
     kResultFailedText, "watchdog configuration not read", "watchdog configuration not written",
     true, false},
    {"UserInterface", "data/catalogs/product", "ui.dat",
     [](const ProductTree& tree) { return aesEcb(tree.uiConfigKey(), uiDocument().dump(), true); },
     [](const ProductTree& tree, const std::string&) {
         return tree.runUnrestricted({"--userinterface", "--debugtraces", "true"});
     },
     printedText(
         {{"EXTEND_ERROR_INFO", "Error writing file. This command must be launched by admin"},
          {"RESULT", "FAILED"}}),
     "user-interface configuration not read", "user-interface configuration not written", true,
     true},
    // The path form of the writer reads nothing: it replaces what it took owner and mode from.
    {"PathOnly", "saved", "target.cfg", [](const ProductTree&) { return std::string("old"); },
     [](const ProductTree& tree, const std::string& path) {
         return tree.run(QX_E2E_ATOMIC_WRITER_PROBE, {"raw", path, "new"});
     },
     "", "", "", false, true},
};

struct Entry {
    ino_t inode = 0;
    uid_t owner = 0;
    mode_t mode = 0;
    std::string content;  // a file's, where a link leads, or a folder's entries
};

bool entryAt(const std::string& path, Entry* entry) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        return false;
    }
    entry->inode = st.st_ino;
    entry->owner = st.st_uid;
    entry->mode = st.st_mode;
    if (S_ISLNK(st.st_mode)) {
        std::string target(4096, '\0');
        const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
        target.resize(length > 0 ? static_cast<size_t>(length) : 0);
        entry->content = target;
    } else if (S_ISDIR(st.st_mode)) {
        for (const std::string& name : folderEntries(path)) {
            entry->content += name + "\n";
        }
    } else if (S_ISREG(st.st_mode)) {
        entry->content = readFile(path);
    }
    return true;
}

void expectSame(const Entry& actual, const Entry& expected) {
    EXPECT_EQ(actual.inode, expected.inode);
    EXPECT_EQ(actual.owner, expected.owner);
    EXPECT_EQ(actual.mode, expected.mode);
    EXPECT_EQ(actual.content, expected.content);
}

// The preload's variables for a save in folder; the swap too when swapBefore is set (of the
// rename's source, the temporary, in place of path with swapSource).
void setPreload(ProductTree& tree, const std::string& folder, const std::string& path,
                const char* swapBefore, int renameFlagsError, bool swapSource = false) {
    tree.setEnv("LD_PRELOAD", QX_E2E_CRASH_POINTS);
    // The preload comes before the sanitizers' runtime in the sanitized build.
    const char* asan = std::getenv("ASAN_OPTIONS");
    tree.setEnv("ASAN_OPTIONS",
                std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0");
    tree.setEnv("QX_CRASH_FOLDER", folder);
    tree.setEnv("QX_CRASH_AT", "0");
    tree.setEnv("QX_CRASH_RENAME_FLAGS_ERROR", std::to_string(renameFlagsError));
    tree.setEnv("QX_SWAP_BEFORE", swapBefore);
    tree.setEnv("QX_SWAP_NAME", path);
    tree.setEnv("QX_SWAP_WITH", folder + "/put");
    tree.setEnv("QX_SWAP_SOURCE", swapSource ? "1" : "0");
}

// The saver's folder, one a group may write (as the other user's), with what stood there.
std::string prepareFolder(const ProductTree& tree, const Saver& saver, Stood stood) {
    const std::string folder = tree.root() + "/" + saver.folder;
    const std::string path = folder + "/" + saver.fileName;
    const std::string relative = std::string(saver.folder) + "/";
    for (size_t slash = relative.find('/'); slash != std::string::npos;
         slash = relative.find('/', slash + 1)) {
        ::mkdir((tree.root() + "/" + relative.substr(0, slash)).c_str(), 0755);
    }
    EXPECT_EQ(::chown(folder.c_str(), 0, kFolderGroup), 0);
    EXPECT_EQ(::chmod(folder.c_str(), 0775), 0);
    if (stood == Stood::kFile) {
        writeFile(path, saver.content(tree));
        EXPECT_EQ(::chmod(path.c_str(), 0600), 0);
    } else if (stood == Stood::kRootsLink) {
        writeFile(folder + "/real", saver.content(tree));
        EXPECT_EQ(::chmod((folder + "/real").c_str(), 0600), 0);
        EXPECT_EQ(::symlink("real", path.c_str()), 0);
    }
    return folder;
}

// What the other user puts at the name, made beside it as "put". Their link leads to the file
// read, wherever the swap leaves it: only the link's owner tells it from a link of root's.
void preparePut(const std::string& folder, Stood stood, Put put) {
    const std::string with = folder + "/put";
    if (put == Put::kOthersFile) {
        writeFile(with, "the other user's own");
        ASSERT_EQ(::chown(with.c_str(), kOtherUser, kOtherUser), 0);
        ASSERT_EQ(::chmod(with.c_str(), 0666), 0);
    } else if (put == Put::kOthersLink) {
        ASSERT_EQ(::symlink(stood == Stood::kRootsLink ? "real" : "put", with.c_str()), 0);
        ASSERT_EQ(::lchown(with.c_str(), kOtherUser, kOtherUser), 0);
    } else if (put == Put::kOthersFolder) {
        writeFile(with + "/inside", "the other user's own");
        ASSERT_EQ(::chown(with.c_str(), kOtherUser, kOtherUser), 0);
    } else if (put == Put::kOthersFifo) {
        // Never waited on: nobody writes to it.
        ASSERT_EQ(::mkfifo(with.c_str(), 0666), 0);
        ASSERT_EQ(::chown(with.c_str(), kOtherUser, kOtherUser), 0);
    }
}

const char* stoodName(Stood stood) {
    switch (stood) {
        case Stood::kFile:
            return "root's file";
        case Stood::kRootsLink:
            return "root's link";
        case Stood::kNothing:
            break;
    }
    return "nothing";
}

const char* putName(Put put) {
    switch (put) {
        case Put::kOthersFile:
            return "another user's file";
        case Put::kOthersLink:
            return "another user's link";
        case Put::kOthersFolder:
            return "another user's folder";
        case Put::kOthersFifo:
            return "another user's FIFO";
        case Put::kNothing:
            break;
    }
    return "nothing";
}

// The save's standard output, or exit status for the path form, says the write failed; the
// command's standard error says why, where the name changed after the read.
void expectFailedWrite(const Saver& saver, const RunResult& result, const std::string& path,
                       bool afterTheRead = true) {
    if (saver.failed.empty()) {
        EXPECT_EQ(result.exitCode, 1) << result.err;
        return;
    }
    EXPECT_EQ(result.out, saver.failed);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    const std::string said = std::string("qx-tools: ") + saver.notWritten + ": " + path +
                             " was replaced while it was written\n";
    EXPECT_EQ(result.err.find(said) != std::string::npos, afterTheRead) << result.err;
}

// One save with the swap at moment.
void expectSwapStays(const Saver& saver, const Moment& moment, Stood stood, Put put,
                     int renameFlagsError) {
    SCOPED_TRACE(std::string(stoodName(stood)) + " stood at the name, " + putName(put) +
                 " put there " + moment.name);
    ProductTree tree;
    const std::string folder = prepareFolder(tree, saver, stood);
    const std::string path = folder + "/" + saver.fileName;
    preparePut(folder, stood, put);
    Entry stoodEntry;
    const bool stoodThere = entryAt(path, &stoodEntry);
    Entry realEntry;
    entryAt(folder + "/real", &realEntry);
    Entry putEntry;
    entryAt(folder + "/put", &putEntry);
    setPreload(tree, folder, path, moment.call, renameFlagsError);

    const RunResult result = saver.save(tree, path);
    expectFailedWrite(saver, result, path, std::string(moment.call) != "read");
    if (std::string(moment.call) == "read") {
        EXPECT_NE(result.err.find(std::string("qx-tools: ") + saver.consequence + ": " + path +
                                  " was replaced while it was read"),
                  std::string::npos)
            << result.err;
    }
    Entry now;
    const bool putStands = entryAt(path, &now);
    EXPECT_EQ(putStands, put != Put::kNothing);
    if (putStands) {
        expectSame(now, putEntry);
    }
    // The swap moved what stood at the name to "put", untouched.
    if (stoodThere) {
        Entry moved;
        ASSERT_TRUE(entryAt(folder + "/put", &moved));
        expectSame(moved, stoodEntry);
    }
    if (stood == Stood::kRootsLink) {
        Entry real;
        ASSERT_TRUE(entryAt(folder + "/real", &real));
        expectSame(real, realEntry);
    }
    std::vector<std::string> expected;
    if (stood != Stood::kNothing) {
        expected.push_back("put");
    }
    if (stood == Stood::kRootsLink) {
        expected.push_back("real");
    }
    if (put != Put::kNothing) {
        expected.push_back(saver.fileName);
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(folderEntries(folder), expected);
}

using SaverAndMoment = std::tuple<Saver, Moment>;

// The path form has no read to swap during, and before it looks at the name it replaces
// whatever stands there.
std::vector<SaverAndMoment> saversAndMoments() {
    std::vector<SaverAndMoment> pairs;
    for (const Saver& saver : kSavers) {
        for (const Moment& moment : kMoments) {
            if (saver.readsFirst || moment.afterTheLook) {
                pairs.emplace_back(saver, moment);
            }
        }
    }
    return pairs;
}

class SwappedNameTest : public ::testing::TestWithParam<SaverAndMoment> {};

TEST_P(SwappedNameTest, WhatWasPutThereStaysAndTheWriteFails) {
    QX_E2E_REQUIRE_ROOT();
    const Saver& saver = std::get<0>(GetParam());
    const Moment& moment = std::get<1>(GetParam());
    for (const Stood stood : {Stood::kFile, Stood::kRootsLink, Stood::kNothing}) {
        if (stood == Stood::kNothing &&
            (!saver.savesOverNothing || std::string(moment.call) == "read")) {
            continue;  // nothing to save over, or no read to swap during
        }
        if (stood == Stood::kRootsLink && !saver.readsFirst) {
            continue;
        }
        for (const Put put : {Put::kOthersFile, Put::kOthersLink, Put::kOthersFolder,
                              Put::kOthersFifo, Put::kNothing}) {
            if (put == Put::kNothing && stood == Stood::kNothing) {
                continue;
            }
            expectSwapStays(saver, moment, stood, put, 0);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Saves, SwappedNameTest, ::testing::ValuesIn(saversAndMoments()),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    std::get<1>(info.param).name;
                         });

// The other user swaps their own entry in for the temporary just before it is put in place,
// the new file going to a name they chose: what goes in at the name would be theirs, not what was
// written. The file read, or nothing, stands at the name again, their entry stays as it was
// (under the temporary's name, or at the name where nothing stood), and the write fails.
void expectTemporarySwapStays(const Saver& saver, Stood stood, Put put, int renameFlagsError) {
    SCOPED_TRACE(std::string(saver.name) + ": " + stoodName(stood) + " stood at the name, " +
                 putName(put) + " put for the temporary, rename flags error " +
                 std::to_string(renameFlagsError));
    ProductTree tree;
    const std::string folder = prepareFolder(tree, saver, stood);
    const std::string path = folder + "/" + saver.fileName;
    preparePut(folder, stood, put);
    Entry stoodEntry;
    const bool stoodThere = entryAt(path, &stoodEntry);
    Entry putEntry;
    const bool putThere = entryAt(folder + "/put", &putEntry);
    setPreload(tree, folder, path, "rename", renameFlagsError, true);

    expectFailedWrite(saver, saver.save(tree, path), path);
    if (stoodThere) {
        Entry now;
        ASSERT_TRUE(entryAt(path, &now));
        expectSame(now, stoodEntry);
    }
    // Theirs, wherever it stands now, as it was; the new file went to "put".
    std::vector<std::string> expected = {"put"};
    for (const std::string& name : folderEntries(folder)) {
        Entry entry;
        if (putThere && entryAt(folder + "/" + name, &entry) && entry.inode == putEntry.inode) {
            expectSame(entry, putEntry);
            expected.push_back(name);
        }
    }
    EXPECT_EQ(expected.size(), putThere ? 2u : 1u);
    if (stoodThere) {
        expected.push_back(saver.fileName);
    }
    if (stood == Stood::kRootsLink) {
        expected.push_back("real");
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(folderEntries(folder), expected);
}

// With the exchange, and where renameat2 takes no flags (the temporary then looked at before the
// plain rename).
TEST(SwappedTemporary, WhatWasPutThereStaysAndTheWriteFails) {
    QX_E2E_REQUIRE_ROOT();
    for (const int renameFlagsError : {0, EINVAL}) {
        for (const Saver& saver : kSavers) {
            for (const Stood stood : {Stood::kFile, Stood::kRootsLink, Stood::kNothing}) {
                if ((stood == Stood::kNothing && !saver.savesOverNothing) ||
                    (stood == Stood::kRootsLink && !saver.readsFirst)) {
                    continue;
                }
                for (const Put put : {Put::kOthersFile, Put::kOthersLink, Put::kNothing}) {
                    expectTemporarySwapStays(saver, stood, put, renameFlagsError);
                }
            }
        }
    }
}

// A file system that takes no renameat2 flags (NFS, say), or a kernel or seccomp filter that
// refuses the call: the name is looked at again just before a plain rename, so a swap up to the
// sync still fails the write and stays; a save without one goes through, over a file and where
// nothing stood.
TEST(SwappedNameWithoutExchange, LookedAtAgainBeforeThePlainRename) {
    QX_E2E_REQUIRE_ROOT();
    const Saver& ui = kSavers[1];
    for (const Moment& moment : kMoments) {
        if (std::string(moment.call) != "rename") {
            expectSwapStays(ui, moment, Stood::kFile, Put::kOthersFile, EINVAL);
        }
    }
    for (const int error : {EINVAL, EOPNOTSUPP, ENOSYS, EPERM}) {
        for (const Stood stood : {Stood::kFile, Stood::kNothing}) {
            SCOPED_TRACE(std::string(stoodName(stood)) + ", " + std::strerror(error));
            ProductTree tree;
            const std::string folder = prepareFolder(tree, ui, stood);
            setPreload(tree, folder, folder + "/" + ui.fileName, "", error);
            EXPECT_EQ(ui.save(tree, "").out, kResultOkText);
            EXPECT_EQ(folderEntries(folder), std::vector<std::string>{ui.fileName});
        }
    }
}

// The name changes again between the exchange and the exchange back (the other user swaps before
// each of the save's two renames): the exchange back moves whatever stands there then, and
// nothing but the new file is ever removed. What was put there stays, the file read stays whole
// (under whatever name the swaps left it), and the write fails.
TEST(SwappedNameTwice, BetweenTheExchangeAndTheExchangeBack) {
    QX_E2E_REQUIRE_ROOT();
    const Saver& watchdog = kSavers[0];
    ProductTree tree;
    const std::string folder = prepareFolder(tree, watchdog, Stood::kFile);
    const std::string path = folder + "/" + watchdog.fileName;
    preparePut(folder, Stood::kFile, Put::kOthersFile);
    Entry stood;
    ASSERT_TRUE(entryAt(path, &stood));
    Entry put;
    ASSERT_TRUE(entryAt(folder + "/put", &put));
    setPreload(tree, folder, path, "rename,rename", 0);

    expectFailedWrite(watchdog, watchdog.save(tree, path), path);
    Entry now;
    ASSERT_TRUE(entryAt(path, &now));
    expectSame(now, put);
    int whole = 0;
    for (const std::string& name : folderEntries(folder)) {
        Entry entry;
        if (entryAt(folder + "/" + name, &entry) && entry.inode == stood.inode) {
            expectSame(entry, stood);
            ++whole;
        }
    }
    EXPECT_EQ(whole, 1) << testing::PrintToString(folderEntries(folder));
}

}  // namespace
}  // namespace qx::test::e2e
