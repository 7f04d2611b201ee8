// initializeKit and its overloads with the real fixed paths: deploy.conf and the settings
// file in a private /etc, the stand-in installed under a scratch installation directory.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kit/kit_fixture.h"
#include "kit/kit_handle.h"
#include "testsupport/private_etc.h"

namespace qx {
namespace {

namespace fs = std::filesystem;

// The folder the real fixed paths are read from; the tests write here only inside the private /etc
// their runner provides.
constexpr const char* kEtc = "/etc/endpoint-security/endpoint";

// Creates any missing parent folders, then replaces the file's whole content.
void writeText(const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Installs the stand-in as INSTALL_DIR/lib/libqxdk.so and writes the settings file with the
// given lines; returns the journal path.
std::string installProduct(const std::string& scratch, const std::string& settings) {
    // The library is copied to INSTALL_DIR/lib/libqxdk.so, the place initializeKit derives from
    // deploy.conf's INSTALL_DIR.
    const std::string install = scratch + "/install";
    fs::create_directories(install + "/lib");
    fs::copy_file(test::kitSimLibrary(), install + "/lib/libqxdk.so");
    writeText(std::string(kEtc) + "/deploy.conf", "INSTALL_DIR=" + install + "\n");
    writeText(std::string(kEtc) + "/qx-tools.conf", settings);
    fs::permissions(std::string(kEtc) + "/qx-tools.conf",
                    fs::perms::owner_read | fs::perms::owner_write);  // root's alone
    // The stand-in reads the same installed settings file.
    unsetenv("QXDK_SIM_SETTINGS");
    unsetenv("QXDK_SIM_SCENARIO");
    // The journal lives in the scratch folder, so each test reads only its own records.
    const std::string journal = scratch + "/journal.jsonl";
    setenv("QXDK_SIM_JOURNAL", journal.c_str(), 1);
    return journal;
}

// Each journal line is one JSON record, and only DoInitialize records are kept.
std::vector<nlohmann::json> initializeRecords(const std::string& journal) {
    std::vector<nlohmann::json> records;
    std::istringstream lines(test::readFile(journal));
    for (std::string line; std::getline(lines, line);) {
        nlohmann::json record = nlohmann::json::parse(line);
        if (record["call"] == "DoInitialize") {
            records.push_back(std::move(record));
        }
    }
    return records;
}

// Both key settings are written, so either client can make a valid token.
std::string bothKeys() {
    return std::string("KIT_CALLER_KEY=") + test::kTestCallerKey +
           "\nKIT_DEFAULT_CLIENT_KEY=" + test::kTestDefaultClientKey + "\n";
}

// initializeKit finds the library from deploy.conf alone. The recorded library path and the
// DoInitialize record show the installed copy was used with the caller key.
TEST(KitInitialize, LoadsTheKitUnderTheInstallationDirectory) {
    QX_RUN_WITH_PRIVATE_ETC([](const std::string& scratch) {
        const std::string journal = installProduct(scratch, bothKeys());
        KitHandle handle;
        EXPECT_TRUE(initializeKit(handle, true, true, false, scratch + "/tool.log", {},
                                  {{"KVELQXTOOLS_AREA_STATUS", 6}}, "Quillgate_Tools",
                                  test::kTestCallerKey, true, true));
        EXPECT_EQ(handle->m_strLibraryPath, scratch + "/install/lib/libqxdk.so");
        const auto records = initializeRecords(journal);
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0]["tokenKey"], "KIT_CALLER_KEY");
        EXPECT_EQ(records[0]["params"]["CLIENT"], "Quillgate_Tools");
        releaseKit(handle);
    });
}

// initializeKitDefault and initializeKitWithAreas take no client or key. Both initialise as client
// Quillgate with a token under KIT_DEFAULT_CLIENT_KEY, and the second call reinitialises the same
// handle.
TEST(KitInitialize, DefaultClientOverloadsUseTheDefaultClientKeySetting) {
    QX_RUN_WITH_PRIVATE_ETC([](const std::string& scratch) {
        const std::string journal = installProduct(scratch, bothKeys());
        KitHandle handle;
        EXPECT_TRUE(initializeKitDefault(handle, false, false, true, scratch + "/a.log"));
        EXPECT_TRUE(initializeKitWithAreas(handle, false, false, false, scratch + "/b.log",
                                           {{"AREA", 1}}, {}));
        const auto records = initializeRecords(journal);
        ASSERT_EQ(records.size(), 2u);
        for (const auto& record : records) {
            EXPECT_EQ(record["tokenKey"], "KIT_DEFAULT_CLIENT_KEY");
            EXPECT_EQ(record["params"]["CLIENT"], "Quillgate");
        }
        // The two calls differ in one boolean, and ACTIVATE_EXTERNAL_TRACING follows it.
        EXPECT_EQ(records[0]["params"]["ACTIVATE_EXTERNAL_TRACING"], true);
        EXPECT_EQ(records[1]["params"]["ACTIVATE_EXTERNAL_TRACING"], false);
        EXPECT_EQ(records[1]["params"]["TRACING_AREAS"], (nlohmann::json{{"AREA", 1u}}));
        releaseKit(handle);
    });
}

// The settings lack KIT_DEFAULT_CLIENT_KEY, so the library still loads but no token is made.
// DoInitialize is never called, and the failure detail names the missing setting.
TEST(KitInitialize, MissingDefaultClientKeyLoadsWithoutInitialising) {
    QX_RUN_WITH_PRIVATE_ETC([](const std::string& scratch) {
        const std::string journal =
            installProduct(scratch, std::string("KIT_CALLER_KEY=") + test::kTestCallerKey + "\n");
        KitHandle handle;
        EXPECT_FALSE(initializeKitDefault(handle, false, false, false, ""));
        EXPECT_TRUE(handle->m_bLoaded);
        EXPECT_FALSE(handle->m_bInitialized);
        EXPECT_NE(handle->m_strFailureDetail.find("KIT_DEFAULT_CLIENT_KEY"), std::string::npos)
            << handle->m_strFailureDetail;
        EXPECT_TRUE(initializeRecords(journal).empty());
        releaseKit(handle);
    });
}

// deploy.conf is rewritten without INSTALL_DIR, so initializeKit prints the fixed line and fails
// before any library path is built, leaving m_strLibraryPath empty.
TEST(KitInitialize, UnknownInstallationDirectoryNeverReachesTheLoader) {
    QX_RUN_WITH_PRIVATE_ETC([](const std::string& scratch) {
        installProduct(scratch, bothKeys());
        writeText(std::string(kEtc) + "/deploy.conf", "DATA_DIR=" + scratch + "\n");
        KitHandle handle;
        ::testing::internal::CaptureStdout();
        EXPECT_FALSE(initializeKit(handle, false, false, false, "/tmp/x.log", {}, {}, "c",
                                   test::kTestCallerKey, true, true));
        EXPECT_EQ(::testing::internal::GetCapturedStdout(),
                  "Error cargar qxdk: the installation directory is unknown\n");
        EXPECT_EQ(handle->m_nLoadError, kKitLoadNoLibrary);
        EXPECT_TRUE(handle->m_strLibraryPath.empty());
    });
}

}  // namespace
}  // namespace qx
