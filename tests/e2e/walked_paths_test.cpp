// Paths root writes or loads by name, walked from "/": the trace log (which the kit then opens
// by its path), the scan log and the memory-map dump named on the command line, the command
// kit and the deploy configuration that says where it lies. Folders and links of another user
// on the way are refused with the target untouched; the folders an installation uses pass.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "e2e/command_cases.h"
#include "e2e/tool_log.h"
#include "testsupport/access_acl.h"
#include "testsupport/temp_dir.h"

namespace qx::test::e2e {
namespace walked_paths {

using nlohmann::json;

constexpr uid_t kUser = 65534;
constexpr gid_t kUsersGroup = 100;
const std::string kRootsText = "root's file\n";

// A folder of the tree with the given owner, group and mode.
std::string makeFolder(const ProductTree& tree, const std::string& relative, uid_t owner,
                       gid_t group, mode_t mode) {
    const std::string path = tree.root() + "/" + relative;
    EXPECT_EQ(::mkdir(path.c_str(), 0700), 0) << path;
    EXPECT_EQ(::chown(path.c_str(), owner, group), 0) << path;
    EXPECT_EQ(::chmod(path.c_str(), mode), 0) << path;
    return path;
}

// A link of the given owner at the tree's `relative`, to `target`.
void makeLink(const ProductTree& tree, const std::string& relative, const std::string& target,
              uid_t owner) {
    const std::string path = tree.root() + "/" + relative;
    ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0) << path;
    ASSERT_EQ(::lchown(path.c_str(), owner, owner), 0) << path;
}

// The kit's DoInitialize parameters of the one run.
json kitParameters(const ProductTree& tree) {
    const std::vector<json> calls = tree.journalCalls("DoInitialize");
    EXPECT_EQ(calls.size(), 1u);
    return calls.empty() ? json::object() : calls[0]["params"];
}

bool kitHasTheLog(const json& parameters) {
    return parameters.dump().find("qx-tool-support.log") != std::string::npos;
}

struct LogCase {
    const char* what;
    std::function<void(ProductTree&)> arrange;
    std::string logFolder;    // relative to the tree's root
    std::string reason = "";  // for a refusal: what the line on standard error says, when given
};

// Root's log in a folder someone else may rearrange: no file traces, one line on standard
// error, and the kit is given neither the path nor file tracing.
TEST(WalkedPaths, TraceLogSomeoneElseCouldRedirectIsKeptFromTheKit) {
    QX_E2E_REQUIRE_ROOT();
    const auto withoutDataDir = [](ProductTree& tree) {
        tree.writeDeployConf("INSTALL_DIR=" + tree.installDir() + "\n");
    };
    const LogCase cases[] = {
        {"root's log/ in a working folder of another user",
         [&](ProductTree& tree) {
             withoutDataDir(tree);
             makeFolder(tree, "home", kUser, kUser, 0755);
             makeFolder(tree, "home/log", 0, 0, 0755);
             tree.setWorkingFolder("home");
         },
         "home/log"},
        {"log/ made by root in a working folder of another user",
         [&](ProductTree& tree) {
             withoutDataDir(tree);
             makeFolder(tree, "home", kUser, kUser, 0755);
             tree.setWorkingFolder("home");
         },
         "home/log"},
        {"data folder inside a folder of another user",
         [](ProductTree& tree) {
             makeFolder(tree, "home", kUser, kUser, 0755);
             makeFolder(tree, "home/data", 0, 0, 0755);
             makeFolder(tree, "home/data/log", 0, 0, 0755);
             tree.writeDeployConf("INSTALL_DIR=" + tree.installDir() + "\nDATA_DIR=" + tree.root() +
                                  "/home/data\n");
         },
         "home/data/log"},
        {"log folder writable by a group other than root's",
         [](ProductTree& tree) {
             ASSERT_EQ(::rmdir(tree.dataDir().c_str()), 0);
             makeFolder(tree, "data", 0, 0, 0755);
             makeFolder(tree, "data/log", 0, kUsersGroup, 0775);
         },
         "data/log"},
        {"data folder writable by a group other than root's",
         [](ProductTree& tree) {
             ASSERT_EQ(::rmdir(tree.dataDir().c_str()), 0);
             makeFolder(tree, "data", 0, kUsersGroup, 0775);
             makeFolder(tree, "data/log", 0, 0, 0755);
         },
         "data/log"},
        {"data folder writable by others without the sticky bit",
         [](ProductTree& tree) {
             ASSERT_EQ(::rmdir(tree.dataDir().c_str()), 0);
             makeFolder(tree, "data", 0, 0, 0777);
             makeFolder(tree, "data/log", 0, 0, 0755);
         },
         "data/log"},
        // root:root 0755 by its mode bits, the group bits showing only the ACL's mask.
        {"log folder a named user may write by its access ACL",
         [](ProductTree& tree) {
             makeFolder(tree, "data/log", 0, 0, 0755);
             ASSERT_TRUE(
                 addAccessAcl(tree.dataDir() + "/log", "u:" + std::to_string(kUser) + ":rwx"));
         },
         "data/log"},
        {"data folder a named group may write by its access ACL",
         [](ProductTree& tree) {
             ASSERT_TRUE(addAccessAcl(tree.dataDir(), "g:" + std::to_string(kUsersGroup) + ":rwx"));
             makeFolder(tree, "data/log", 0, 0, 0755);
         },
         "data/log"},
        // Its mask opened by root's named entry, and group:: itself allowing write.
        {"log folder whose own group may write by its access ACL",
         [](ProductTree& tree) {
             makeFolder(tree, "data/log", 0, kUsersGroup, 0755);
             ASSERT_TRUE(addAccessAcl(tree.dataDir() + "/log", "u:0:rwx,g::rwx"));
         },
         "data/log", "is writable by a group other than root's without the sticky bit"},
    };
    for (const LogCase& c : cases) {
        SCOPED_TRACE(c.what);
        ProductTree tree;
        c.arrange(tree);
        const RunResult result = tree.runTool({"--version", "--file_traces"});
        EXPECT_EQ(result.out, kVersionText);
        EXPECT_EQ(result.exitCode, 0);
        const std::vector<std::string> told = linesWith(result.err, "");
        ASSERT_EQ(told.size(), 1u) << result.err;
        EXPECT_EQ(told[0].rfind("qx-tools: file traces are off: ", 0), 0u) << told[0];
        EXPECT_NE(told[0].find(c.reason), std::string::npos) << told[0];
        EXPECT_FALSE(fileExists(tree.root() + "/" + c.logFolder + "/qx-tool-support.log"));
        const json parameters = kitParameters(tree);
        EXPECT_FALSE(kitHasTheLog(parameters)) << parameters.dump();
        EXPECT_FALSE(parameters.value("ACTIVATE_FILE_TRACING", true)) << parameters.dump();
    }
}

// The folders an installation and its users have: the log is written and the kit given it.
TEST(WalkedPaths, TraceLogInFoldersNoOneElseControlsIsWritten) {
    QX_E2E_REQUIRE_ROOT();
    const LogCase cases[] = {
        {"the agent's log folder, everyone's with the sticky bit",
         [](ProductTree& tree) { makeFolder(tree, "data/log", 0, 0, 01777); }, "data/log"},
        {"a log folder root's group may write",
         [](ProductTree& tree) { makeFolder(tree, "data/log", 0, 0, 0775); }, "data/log"},
        // chgrp users log; setfacl -m u:0:rwx log: the group bits show the mask (rwx), while
        // group:: reads only and root alone may write.
        {"a log folder of another group whose access ACL names only root as writer",
         [](ProductTree& tree) {
             makeFolder(tree, "data/log", 0, kUsersGroup, 0755);
             ASSERT_TRUE(addAccessAcl(tree.dataDir() + "/log", "u:0:rwx"));
         },
         "data/log"},
        {"a data folder reached through root's link",
         [](ProductTree& tree) {
             makeFolder(tree, "real-data", 0, 0, 0755);
             makeLink(tree, "data-link", tree.root() + "/real-data", 0);
             tree.writeDeployConf("INSTALL_DIR=" + tree.installDir() + "\nDATA_DIR=" + tree.root() +
                                  "/data-link\n");
         },
         "real-data/log"},
        {"log/ in the user's own working folder, the user running the tool",
         [](ProductTree& tree) {
             tree.writeDeployConf("INSTALL_DIR=" + tree.installDir() + "\n");
             makeFolder(tree, "home", kUser, kUser, 0755);
             tree.setWorkingFolder("home");
             tree.runAsUser(kUser, kUser);
             tree.shareWithRunUser();
         },
         "home/log"},
        // The ACL's named writer is the user the tool trusts, not root: no one else may write.
        {"root's log folder whose access ACL lets the user running the tool write",
         [](ProductTree& tree) {
             makeFolder(tree, "data/log", 0, 0, 0755);
             ASSERT_TRUE(
                 addAccessAcl(tree.dataDir() + "/log", "u:" + std::to_string(kUser) + ":rwx"));
             tree.runAsUser(kUser, kUser);
             tree.shareWithRunUser();
         },
         "data/log"},
    };
    for (const LogCase& c : cases) {
        SCOPED_TRACE(c.what);
        ProductTree tree;
        c.arrange(tree);
        const RunResult result = tree.runTool({"--version", "--file_traces"});
        EXPECT_EQ(result.out, kVersionText);
        EXPECT_EQ(result.err, "");
        const std::string log = tree.root() + "/" + c.logFolder + "/qx-tool-support.log";
        EXPECT_NE(readFile(log).find("Exit from main"), std::string::npos);
        const json parameters = kitParameters(tree);
        EXPECT_TRUE(kitHasTheLog(parameters)) << parameters.dump();
        EXPECT_TRUE(parameters.value("ACTIVATE_FILE_TRACING", false)) << parameters.dump();
    }
}

// The two files named on the command line: the scan log (whose scan the stand-in ends at
// once) and the memory-map dump (named by a prefix, the file being prefix +
// "qx-tool-support_" + the process id).
struct NamedOutput {
    const char* what;
    RunResult (*run)(ProductTree& tree, const std::string& folder);
    std::string expected;
    std::string told;
};

const std::string kScanPrinted = printedText({{"DURATION", 0}, {"PATH", "/p"}, {"RESULT", "OK"}});

RunResult runScan(ProductTree& tree, const std::string& folder) {
    const json step = {{"notification", {{"CMD_NUMBER", 1}}}, {"delayMs", 0}};
    const json answer = {{"rc", 0}, {"noResult", true}, {"timeline", json::array({step})}};
    tree.setScenario({{"requests", json::array({answerRule({{"CMD", "CMD_SCAN"}, {"OPT", 0}},
                                                           json::array({answer}))})}});
    return tree.runUnrestricted(
        {"--scan", "--name", "N", "--path", "/p", "--outputfile", folder + "/important"});
}

RunResult runDump(ProductTree& tree, const std::string& folder) {
    return tree.runTool({"--version", "--memory_mapping_output", folder + "/"});
}

const NamedOutput kNamedOutputs[] = {
    {"scan log", &runScan, kScanPrinted, "qx-tools: scan log not written: "},
    {"dump", &runDump, kVersionText, "qx-tools: memory map not written: "},
};

// A link in a parent of the file, put there by someone else, leads to a folder only root may
// write: nothing is written there, the file there keeps its content, the refusal is one line.
TEST(WalkedPaths, LinkOfAnotherUserInAParentIsNotFollowed) {
    QX_E2E_REQUIRE_ROOT();
    const struct {
        const char* what;
        void (*plant)(const ProductTree& tree, const std::string& target);
        const char* through;
    } plants[] = {
        {"the user's link in their folder",
         [](const ProductTree& tree, const std::string& target) {
             makeFolder(tree, "home", kUser, kUser, 0755);
             makeLink(tree, "home/scans", target, kUser);
         },
         "home/scans"},
        {"the user's link in a folder everyone may write (sticky)",
         [](const ProductTree& tree, const std::string& target) {
             makeFolder(tree, "shared", 0, 0, 01777);
             makeLink(tree, "shared/scans", target, kUser);
         },
         "shared/scans"},
        {"root's link moved into the user's folder",
         [](const ProductTree& tree, const std::string& target) {
             makeFolder(tree, "home", kUser, kUser, 0755);
             makeLink(tree, "home/scans", target, 0);
         },
         "home/scans"},
    };
    for (const NamedOutput& output : kNamedOutputs) {
        for (const auto& plant : plants) {
            SCOPED_TRACE(std::string(output.what) + ", " + plant.what);
            ProductTree tree;
            const std::string rootOnly = makeFolder(tree, "root-only", 0, 0, 0700);
            const std::string victim = tree.write("root-only/important", kRootsText);
            plant.plant(tree, rootOnly);
            const RunResult result = output.run(tree, tree.root() + "/" + plant.through);
            EXPECT_EQ(result.out, output.expected);
            EXPECT_EQ(result.exitCode, 0);
            EXPECT_EQ(readFile(victim), kRootsText);
            EXPECT_EQ(folderEntries(rootOnly), std::vector<std::string>{"important"});
            const std::vector<std::string> told = linesWith(result.err, "");
            ASSERT_EQ(told.size(), 1u) << result.err;
            EXPECT_EQ(told[0].rfind(output.told, 0), 0u) << told[0];
        }
    }
}

// Where administrators put these files: /tmp, a folder of the user they help, a log folder a
// system group may write, the agent's log folder and a folder reached through root's link.
TEST(WalkedPaths, NamedOutputsInUsualFoldersAreWritten) {
    QX_E2E_REQUIRE_ROOT();
    const struct {
        const char* what;
        std::string (*folder)(const ProductTree& tree);
    } folders[] = {
        {"a private folder under /tmp",
         [](const ProductTree& tree) { return makeFolder(tree, "tmp-own", 0, 0, 0700); }},
        {"a folder of the user",
         [](const ProductTree& tree) { return makeFolder(tree, "home", kUser, kUser, 0755); }},
        {"a log folder a system group may write",
         [](const ProductTree& tree) { return makeFolder(tree, "var-log", 0, 4, 0775); }},
        {"the agent's log folder",
         [](const ProductTree& tree) { return makeFolder(tree, "data/log", 0, 0, 01777); }},
        {"through root's link",
         [](const ProductTree& tree) {
             const std::string real = makeFolder(tree, "real", 0, 0, 0755);
             makeLink(tree, "link", real, 0);
             return tree.root() + "/link";
         }},
    };
    for (const NamedOutput& output : kNamedOutputs) {
        for (const auto& folder : folders) {
            SCOPED_TRACE(std::string(output.what) + ", " + folder.what);
            ProductTree tree;
            const std::string path = folder.folder(tree);
            const RunResult result = output.run(tree, path);
            EXPECT_EQ(result.out, output.expected);
            EXPECT_EQ(result.err, "");
            const std::vector<std::string> entries = folderEntries(path);
            ASSERT_EQ(entries.size(), 1u);
            struct stat st {};
            ASSERT_EQ(::lstat((path + "/" + entries[0]).c_str(), &st), 0);
            EXPECT_TRUE(S_ISREG(st.st_mode));
            EXPECT_EQ(st.st_uid, 0u);
            EXPECT_EQ(st.st_mode & 07777, 0600u);
            EXPECT_GT(st.st_size, 0);
        }
    }
}

// /tmp itself, as the administrators name it: a dump straight into it is written.
TEST(WalkedPaths, DumpStraightIntoTmpIsWritten) {
    QX_E2E_REQUIRE_ROOT();
    ProductTree tree;
    const std::string prefix = "/tmp/" + tree.root().substr(tree.root().rfind('/') + 1) + "-";
    const RunResult result = tree.runTool({"--version", "--memory_mapping_output", prefix});
    EXPECT_EQ(result.out, kVersionText);
    EXPECT_EQ(result.err, "");
    std::vector<std::string> dumps;
    for (const std::string& entry : folderEntries("/tmp")) {
        if (("/tmp/" + entry).rfind(prefix, 0) == 0) {
            dumps.push_back("/tmp/" + entry);
        }
    }
    ASSERT_EQ(dumps.size(), 1u);
    EXPECT_NE(readFile(dumps[0]).find("qx-tools"), std::string::npos);
    ::unlink(dumps[0].c_str());
}

// The kit is code run as root for every command, --version included: a kit someone else
// could have changed, or a deploy configuration that could point elsewhere, is not loaded.
TEST(WalkedPaths, KitAndDeployConfigOthersCouldChangeAreNotLoaded) {
    QX_E2E_REQUIRE_ROOT();
    const struct {
        const char* what;
        const char* relative;  // the entry of the tree given the owner, group and mode
        uid_t owner;
        gid_t group;
        mode_t mode;                // 0: the entry is moved aside for a link of that owner
        const char* told;           // what the load error holds
        const char* err = "";       // the line on standard error
        const char* acl = nullptr;  // entries then added with setfacl -m
    } cases[] = {
        {"lib/ folder of another user", "install/lib", kUser, kUser, 0755,
         "is owned by another user"},
        {"lib/ folder a group other than root's may write", "install/lib", 0, kUsersGroup, 0775,
         "is writable by its group"},
        {"installation folder others may write", "install", 0, 0, 0757, "is writable by others"},
        {"kit writable by others", "install/lib/libqxdk.so", 0, 0, 0757,
         "libqxdk.so: writable by others"},
        {"kit a group other than root's may write", "install/lib/libqxdk.so", 0, kUsersGroup, 0775,
         "libqxdk.so: writable by its group"},
        {"kit of another user", "install/lib/libqxdk.so", kUser, kUser, 0755,
         "owned by another user"},
        {"kit a link of another user", "install/lib/libqxdk.so", kUser, kUser, 0,
         "passes through a link of another user"},
        {"deploy configuration others may write", "etc/deploy.conf", 0, 0, 0666,
         "the installation directory is unknown",
         "qx-tools: deploy configuration not used: /etc/endpoint-security/endpoint/deploy.conf "
         "is writable by its group or others\n"},
        {"deploy configuration of another user", "etc/deploy.conf", kUser, kUser, 0644,
         "the installation directory is unknown",
         "qx-tools: deploy configuration not used: /etc/endpoint-security/endpoint/deploy.conf "
         "is owned by another user\n"},
        {"deploy configuration a user named in its access ACL may write", "etc/deploy.conf", 0, 0,
         0644, "the installation directory is unknown",
         "qx-tools: deploy configuration not used: /etc/endpoint-security/endpoint/deploy.conf "
         "is writable by another user or group through its access ACL\n",
         "u:1001:rw"},
        {"deploy configuration its owning group may write through its access ACL",
         "etc/deploy.conf", 0, 0, 0644, "the installation directory is unknown",
         "qx-tools: deploy configuration not used: /etc/endpoint-security/endpoint/deploy.conf "
         "is writable by its group or others\n",
         "u:0:rw,g::rw"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ProductTree tree;
        const std::string path = tree.root() + "/" + c.relative;
        if (c.mode == 0) {
            ASSERT_EQ(::rename(path.c_str(), (path + ".real").c_str()), 0);
            makeLink(tree, c.relative, path + ".real", c.owner);
        } else {
            ASSERT_EQ(::chown(path.c_str(), c.owner, c.group), 0);
            ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
        }
        if (c.acl != nullptr) {
            ASSERT_TRUE(addAccessAcl(path, c.acl)) << "setfacl (package acl)";
        }
        const RunResult result = tree.runTool({"--version"});
        EXPECT_EQ(result.out.rfind("Error cargar qxdk: ", 0), 0u) << result.out;
        EXPECT_NE(result.out.find(c.told), std::string::npos) << result.out;
        EXPECT_EQ(result.out.substr(result.out.find('\n') + 1), kVersionText);
        EXPECT_EQ(result.err, c.err);
        EXPECT_TRUE(tree.journal().empty()) << tree.journalText();
    }
    // Root's link to the kit, as a library's versioned name would be, loads it.
    ProductTree tree;
    const std::string kit = tree.installDir() + "/lib/libqxdk.so";
    ASSERT_EQ(::rename(kit.c_str(), (kit + ".2").c_str()), 0);
    makeLink(tree, "install/lib/libqxdk.so", "libqxdk.so.2", 0);
    EXPECT_EQ(tree.runTool({"--version"}).out, kVersionText);
    EXPECT_EQ(tree.journalCalls("DoInitialize").size(), 1u);
}

}  // namespace walked_paths
}  // namespace qx::test::e2e
