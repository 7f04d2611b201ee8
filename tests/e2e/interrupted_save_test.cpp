// Saves killed with SIGKILL at every step: the crash-points preload ends the saving process
// just before its Nth write piece, sync, mode or owner change, close, link, rename or unlink
// in the file's folder, for N = 1, 2, ... until a run completes. After each run the file must
// be the old one or the new one, whole, with the old owner and mode, and at most the one
// leftover temporary the atomic writer documents may stand beside it.
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "e2e/harness.h"
#include "e2e/ui_cipher.h"

namespace qx::test::e2e {
namespace {

using nlohmann::json;

constexpr uid_t kOwner = 4321;
constexpr gid_t kGroup = 4322;
constexpr mode_t kMode = 0640;
constexpr int kMaxSteps = 2000;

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
};

void PrintTo(const InterruptedSave& save, std::ostream* out) { *out << save.name; }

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

std::vector<InterruptedSave> saves() {
    const auto probeFolder = [](const ProductTree& tree) { return hostFolder(probeFile(tree)); };
    return {
        {"WholeFileWriter", probeFile, probeFolder,
         [](const ProductTree&) { return "old content " + padding(); },
         [](const ProductTree& tree) {
             return tree.run(QX_E2E_ATOMIC_WRITER_PROBE,
                             {"raw", probeFile(tree), "new content, longer " + padding()});
         },
         [](const ProductTree&, const std::string& text) {
             return text == "new content, longer " + padding();
         }},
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

void putOldFile(const std::string& path, const std::string& content) {
    writeFile(path, content);
    ASSERT_EQ(::chown(path.c_str(), kOwner, kGroup), 0);
    ASSERT_EQ(::chmod(path.c_str(), kMode), 0);
}

std::vector<std::string> strayEntries(const std::string& folder, const std::string& fileName) {
    std::vector<std::string> stray = folderEntries(folder);
    stray.erase(std::remove(stray.begin(), stray.end(), fileName), stray.end());
    return stray;
}

class InterruptedSaveTest : public ::testing::TestWithParam<InterruptedSave> {};

TEST_P(InterruptedSaveTest, FileIsOldOrNewWholeWithOwnerAndMode) {
    QX_E2E_REQUIRE_ROOT();
    const InterruptedSave& save = GetParam();
    ProductTree tree;
    const std::string file = save.file(tree);
    const std::string folder = folderOf(file);
    const std::string fileName = file.substr(folder.size() + 1);
    tree.write(file.substr(tree.root().size() + 1), "");
    tree.setEnv("LD_PRELOAD", QX_E2E_CRASH_POINTS);
    tree.setEnv("QX_CRASH_FOLDER", save.folderSeenBySaver(tree));
    // The preload comes before the sanitizers' runtime in the sanitized build.
    const char* asan = std::getenv("ASAN_OPTIONS");
    tree.setEnv("ASAN_OPTIONS",
                std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0");

    int oldSeen = 0;
    int newSeen = 0;
    int step = 1;
    for (; step <= kMaxSteps; ++step) {
        SCOPED_TRACE("killed before step " + std::to_string(step));
        putOldFile(file, save.oldContent(tree));
        tree.setEnv("QX_CRASH_AT", std::to_string(step));
        const RunResult result = save.save(tree);
        const std::string content = readFile(file);
        const bool isOld = content == save.oldContent(tree);
        const bool isNew = save.isNew(tree, content);
        EXPECT_TRUE(isOld || isNew) << "content after the kill: " << content;
        oldSeen += isOld ? 1 : 0;
        newSeen += isNew ? 1 : 0;
        struct stat info = {};
        ASSERT_EQ(::stat(file.c_str(), &info), 0);
        EXPECT_EQ(info.st_uid, kOwner);
        EXPECT_EQ(info.st_gid, kGroup);
        EXPECT_EQ(info.st_mode & 07777, kMode);
        EXPECT_LE(strayEntries(folder, fileName).size(), 1u)
            << "leftovers accumulate: " << testing::PrintToString(strayEntries(folder, fileName));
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
    // A completed save removes what killed ones left.
    EXPECT_EQ(strayEntries(folder, fileName), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Saves, InterruptedSaveTest, ::testing::ValuesIn(saves()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qx::test::e2e
