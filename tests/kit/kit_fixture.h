// Fixture for kit client tests: the stand-in agent's settings, scenario and journal in a
// scratch folder, and the way to load one of its library variants.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "kit/kit_handle.h"
#include "testsupport/loadable_code.h"
#include "testsupport/temp_dir.h"

namespace qx::test {

// Test keys only; the stand-in accepts a token made with either.
inline constexpr char kTestCallerKey[] = "00112233445566778899aabbccddeeff";
inline constexpr char kTestDefaultClientKey[] = "ffeeddccbbaa99887766554433221100";

// The stand-in agent's library, or one of its variants ("qxdk_no_DoCommandEx"), where the
// tool's loader takes it.
inline std::string kitSimLibrary(const std::string& variant = "qxdk") {
    return loadableCode(std::string(QXDK_SIM_DIR) + "/lib" + variant + ".so");
}

class KitFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::string settings = m_dir.write(
            "qx-tools.conf", std::string("KIT_CALLER_KEY=") + kTestCallerKey +
                                 "\nKIT_DEFAULT_CLIENT_KEY=" + kTestDefaultClientKey + "\n");
        ::chmod(settings.c_str(), 0600);  // as installed: root's alone
        setenv("QXDK_SIM_SETTINGS", settings.c_str(), 1);
        setenv("QXDK_SIM_JOURNAL", journalPath().c_str(), 1);
        unsetenv("QXDK_SIM_SCENARIO");
    }

    // Every test runs in its own process, but a kit left in the process-wide handle
    // would still be uninitialised at exit after the journal folder is gone.
    void TearDown() override { releaseKit(*getKitHandle()); }

    void useScenario(const nlohmann::json& scenario) {
        setenv("QXDK_SIM_SCENARIO", m_dir.write("scenario.json", scenario.dump()).c_str(), 1);
    }

    std::string journalPath() const { return m_dir.file("journal.jsonl"); }

    // Journal records, optionally only those of one call.
    std::vector<nlohmann::json> journal(const std::string& call = "") const {
        std::vector<nlohmann::json> records;
        std::istringstream lines(readFile(journalPath()));
        for (std::string line; std::getline(lines, line);) {
            nlohmann::json record = nlohmann::json::parse(line);
            if (call.empty() || record.value("call", "") == call) {
                records.push_back(std::move(record));
            }
        }
        return records;
    }

    // Loads and initialises a variant with the caller key and tracing on.
    bool initialize(KitHandle& handle, const std::string& variant = "qxdk",
                    const char* key = kTestCallerKey) {
        return initializeKitFromPath(handle, kitSimLibrary(variant), true, false, false,
                                     m_dir.file("kit.log"), {}, {}, "Quillgate_Tools", key, true,
                                     true);
    }

    // The process-wide handle, initialised: wrappers trace through it.
    KitHandle& readyKit() {
        KitHandle& handle = *getKitHandle();
        EXPECT_TRUE(initialize(handle));
        return handle;
    }

    TempDir m_dir;
};

}  // namespace qx::test
