// The kit as agents install it, not as the tests build it: split into a front library that
// finds the rest beside itself through RUNPATH $ORIGIN, behind a chain of versioned names, in
// folders an installer run with umask 002 left writable by root's group, and asking the
// loader where its own file lies. The loader must see the installed file, not a descriptor, and
// nothing another user put beside it.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "e2e/expected_documents.h"
#include "e2e/harness.h"

namespace qx::test::e2e {
namespace installed_kit {

using nlohmann::json;

// A link at the tree's install/lib/<name>, root's as an installer leaves it.
void linkInLib(const ProductTree& tree, const std::string& name, const std::string& target) {
    const std::string path = tree.installDir() + "/lib/" + name;
    ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0) << path;
}

// Moves the installed kit to `versioned` and reaches it from libqxdk.so through the chain
// libqxdk.so -> libqxdk.so.1 -> versioned, as a package installs a library.
void installBehindVersionedNames(const ProductTree& tree, const std::string& versioned) {
    const std::string lib = tree.installDir() + "/lib/";
    ASSERT_EQ(::rename((lib + "libqxdk.so").c_str(), (lib + versioned).c_str()), 0);
    linkInLib(tree, "libqxdk.so.1", versioned);
    linkInLib(tree, "libqxdk.so", "libqxdk.so.1");
}

void installSplitKit(const ProductTree& tree) {
    tree.installKit(splitKitFolder() + "/libqxdk.so");
    tree.installLibrary(splitKitFolder() + "/libqxdkcore.so", "libqxdkcore.so");
}

// Gives a folder of the tree root as owner, that group and that mode.
void setRootFolder(const ProductTree& tree, const std::string& relative, gid_t group, mode_t mode) {
    const std::string path = tree.root() + "/" + relative;
    ASSERT_EQ(::chown(path.c_str(), 0, group), 0) << path;
    ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
}

// The name the split kit needs, libqxdkcore.so, put into the tree's folder by another user: a
// full stand-in whose constructor journals {"call": "loaded"}, so that a run shows whether the
// loader took it.
constexpr uid_t kPlanter = 1001;
void plantCore(const ProductTree& tree, const std::string& relativeFolder) {
    const std::string path = tree.root() + "/" + relativeFolder + "/libqxdkcore.so";
    writeFile(path, readFile(selfPathKitPath()));
    ASSERT_EQ(::chown(path.c_str(), kPlanter, kPlanter), 0) << path;
    ASSERT_EQ(::chmod(path.c_str(), 0755), 0) << path;
}

// Moves the kit from install/lib to install/lib64 and names it from install/lib by root's link
// libqxdk.so -> ../lib64/libqxdk.so: the loader's $ORIGIN stays install/lib.
void linkKitFromLib64(const ProductTree& tree) {
    const std::string lib = tree.installDir() + "/lib/";
    ASSERT_EQ(::mkdir((tree.installDir() + "/lib64").c_str(), 0755), 0);
    ASSERT_EQ(
        ::rename((lib + "libqxdk.so").c_str(), (tree.installDir() + "/lib64/libqxdk.so").c_str()),
        0);
    linkInLib(tree, "libqxdk.so", "../lib64/libqxdk.so");
}

// Every agent command goes through the kit: one that sets a value shows it loaded, initialised
// and asked.
TEST(InstalledKit, LoadsAndAnswersAsAgentsInstallIt) {
    QX_E2E_REQUIRE_ROOT();
    const struct {
        const char* what;
        std::function<void(const ProductTree&)> install;
    } cases[] = {
        {"split in two, the core found beside it through RUNPATH $ORIGIN", installSplitKit},
        {"behind a chain of versioned names",
         [](const ProductTree& tree) { installBehindVersionedNames(tree, "libqxdk.so.1.4.2"); }},
        {"split in two, behind versioned names",
         [](const ProductTree& tree) {
             installSplitKit(tree);
             installBehindVersionedNames(tree, "libqxdk.so.1.4.2");
         }},
        {"split in two, installed with umask 002: the kit's folder writable by root's group",
         [](const ProductTree& tree) {
             installSplitKit(tree);
             setRootFolder(tree, "install/lib", 0, 0775);
         }},
        {"installed with umask 002: folders and kit writable by root's group",
         [](const ProductTree& tree) {
             for (const std::string& entry : {tree.installDir(), tree.installDir() + "/lib",
                                              tree.installDir() + "/lib/libqxdk.so"}) {
                 ASSERT_EQ(::chown(entry.c_str(), 0, 0), 0) << entry;
                 ASSERT_EQ(::chmod(entry.c_str(), 0775), 0) << entry;
             }
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ProductTree tree;
        c.install(tree);
        const RunResult result = tree.runTool({"--setlogsize", "20"});
        EXPECT_EQ(result.out, kResultOkText);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(tree.journalCalls("DoInitialize").size(), 1u) << tree.journalText();
        EXPECT_EQ(tree.journalCalls("DoCommandEx").size(), 1u) << tree.journalText();
        EXPECT_EQ(tree.journalCalls("DoUnitialize").size(), 1u) << tree.journalText();
    }
}

// The loader looks for what the kit needs in the folder of the name it is given ($ORIGIN): a
// kit whose folder others may add to, sticky or not, is not loaded, and a library planted
// there by another user never runs. A link at the kit's name leaves $ORIGIN the link's folder;
// an installation reached through a link has the link's target as its folder.
TEST(InstalledKit, FolderOthersMayAddToIsNotLoadedFrom) {
    QX_E2E_REQUIRE_ROOT();
    const struct {
        const char* what;
        std::function<void(ProductTree&)> install;
        const char* refusedFolder;  // relative to the tree; null: the kit loads
        const char* reason = nullptr;
        const char* installDir = "install";  // as deploy.conf names it, relative to the tree
    } cases[] = {
        {"lib/ everyone's with the sticky bit",
         [](ProductTree& tree) {
             setRootFolder(tree, "install/lib", 0, 01777);
             plantCore(tree, "install/lib");
         },
         "install/lib", "holds the library and is writable by others"},
        {"lib/ a group's with the sticky bit",
         [](ProductTree& tree) {
             setRootFolder(tree, "install/lib", 100, 01775);
             plantCore(tree, "install/lib");
         },
         "install/lib", "holds the library and is writable by its group"},
        {"behind versioned names, lib/ everyone's with the sticky bit",
         [](ProductTree& tree) {
             installBehindVersionedNames(tree, "libqxdk.so.1.4.2");
             setRootFolder(tree, "install/lib", 0, 01777);
             plantCore(tree, "install/lib");
         },
         "install/lib", "holds the library and is writable by others"},
        {"named by a link in lib/, everyone's, to lib64/, root's",
         [](ProductTree& tree) {
             linkKitFromLib64(tree);
             setRootFolder(tree, "install/lib", 0, 01777);
             plantCore(tree, "install/lib");
         },
         "install/lib", "holds the library and is writable by others"},
        {"installed through root's link /opt/x -> /srv/x, lib/ everyone's",
         [](ProductTree& tree) {
             ASSERT_EQ(::symlink(tree.installDir().c_str(), (tree.root() + "/opt-x").c_str()), 0);
             tree.writeDeployConf("INSTALL_DIR=" + tree.root() +
                                  "/opt-x\nDATA_DIR=" + tree.dataDir() + "\n");
             setRootFolder(tree, "install/lib", 0, 01777);
             plantCore(tree, "install/lib");
         },
         "install/lib", "holds the library and is writable by others", "opt-x"},
        // The loader looks beside the link, where root's core is; lib64/ is only passed through.
        {"named by a link in lib/, root's, to lib64/, everyone's",
         [](ProductTree& tree) {
             tree.installLibrary(splitKitFolder() + "/libqxdkcore.so", "libqxdkcore.so");
             linkKitFromLib64(tree);
             setRootFolder(tree, "install/lib64", 0, 01777);
             plantCore(tree, "install/lib64");
         },
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ProductTree tree;
        tree.installKit(splitKitFolder() + "/libqxdk.so");
        c.install(tree);
        const RunResult result = tree.runTool({"--setlogsize", "20"});
        EXPECT_TRUE(tree.journalCalls("loaded").empty()) << tree.journalText();
        if (c.refusedFolder == nullptr) {
            EXPECT_EQ(result.out, kResultOkText);
            EXPECT_EQ(tree.journalCalls("DoCommandEx").size(), 1u) << tree.journalText();
            continue;
        }
        const std::string kit = tree.root() + "/" + c.installDir + "/lib/libqxdk.so";
        EXPECT_EQ(result.out.substr(0, result.out.find('\n') + 1),
                  "Error cargar qxdk: " + kit + ": " + c.reason + " (" + tree.root() + "/" +
                      c.refusedFolder + ")\n");
        EXPECT_TRUE(tree.journal().empty()) << tree.journalText();
    }
}

// A kit that finds its own files through dladdr is told the path it was installed at, the
// name the tool loaded it by, also when that name is a link.
TEST(InstalledKit, DladdrNamesTheInstalledFile) {
    QX_E2E_REQUIRE_ROOT();
    for (const bool versioned : {false, true}) {
        SCOPED_TRACE(versioned ? "behind versioned names" : "a plain file");
        ProductTree tree;
        tree.installKit(selfPathKitPath());
        if (versioned) {
            installBehindVersionedNames(tree, "libqxdk.so.1.4.2");
        }
        EXPECT_EQ(tree.runTool({"--setlogsize", "20"}).out, kResultOkText);
        const std::vector<json> loaded = tree.journalCalls("loaded");
        ASSERT_EQ(loaded.size(), 1u) << tree.journalText();
        EXPECT_EQ(loaded[0]["dladdr"], tree.installDir() + "/lib/libqxdk.so");
    }
}

}  // namespace installed_kit
}  // namespace qx::test::e2e
