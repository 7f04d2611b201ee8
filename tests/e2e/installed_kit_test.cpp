// The kit as agents install it, not as the tests build it: split into a front library that
// finds the rest beside itself through RUNPATH $ORIGIN, behind a chain of versioned names, in
// folders an installer run with umask 002 left writable by root's group, and asking the
// loader where its own file lies. The loader must see the installed file, not a descriptor.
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
