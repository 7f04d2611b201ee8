// The short status report over a fake /proc tree and a fake installation: daemon states,
// the zombie check, the engine daemon's presence, and the agent answers it cannot read.
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "commands/status.h"
#include "testsupport/temp_dir.h"

namespace qx {
namespace {

using nlohmann::json;

class StatusReportTest : public ::testing::Test {
  protected:
    // Adds a process: its stat file, its status file with its user ids (real, effective,
    // saved, file system) and, for a live one, its command line.
    void process(const std::string& pid, const std::string& name, char state,
                 const std::string& commandLine = "", const std::string& ids = "0\t0\t0\t0") {
        m_proc.write(pid + "/stat", pid + " (" + name + ") " + state + " 1 " + pid + " 0 0\n");
        m_proc.write(pid + "/status", "Name:\t" + name + "\nUmask:\t0022\nState:\t" + state +
                                          "\nTgid:\t" + pid + "\nUid:\t" + ids +
                                          "\nGid:\t0\t0\t0\t0\n");
        m_proc.write(pid + "/cmdline", commandLine.empty() ? "" : commandLine + '\0');
    }
    void installEngineDaemon() { m_install.write("zolvex/daemon/ZolvexDaemon", ""); }

    std::string procRoot() const { return m_proc.path() + "/"; }
    std::string installDir() const { return m_install.path() + "/"; }
    CStatus status(bool is32Bit = false) const {
        return CStatus(installDir(), is32Bit, procRoot());
    }

    test::TempDir m_proc;
    test::TempDir m_install;
};

const json kRunningAnswer = json::parse(R"({"AV": {"RUNNING": false},
    "FILE_RESIDENT": {"ACTIVATED": true, "RUNNING": true}})");

TEST_F(StatusReportTest, ReportsDaemonsZombiesAndFileResident) {
    installEngineDaemon();
    process("100", "kvelhostd", 'S', "/opt/torvo/bin/kvelhostd");
    process("101", "kvelwatchdog", 'Z');
    process("102", "ZolvexDaemon", 'R', "/opt/torvo/zolvex/daemon/ZolvexDaemon");
    process("103", "bash", 'S', "/bin/bash");
    EXPECT_EQ(status().buildReport(0, kRunningAnswer), json::parse(R"({
        "FileResident": "RUNNING", "Zombies processes": "ERROR", "ZolvexDaemon": "RUNNING",
        "kvelhostd": "RUNNING", "kvelwatchdog": "STOPPED"})"));
}

TEST_F(StatusReportTest, NothingRunningAndFileResidentStopped) {
    // A path that only contains a daemon's name elsewhere does not count.
    process("200", "other", 'S', "/opt/kvelhostd/bin/other");
    const json answer = json::parse(R"({"FILE_RESIDENT": {"RUNNING": false}})");
    EXPECT_EQ(status().buildReport(0, answer), json::parse(R"({
        "FileResident": "STOPPED", "Zombies processes": "OK",
        "kvelhostd": "STOPPED", "kvelwatchdog": "STOPPED"})"));
}

TEST_F(StatusReportTest, EngineDaemonOnlyWhenInstalledOn64Bit) {
    process("300", "ZolvexDaemon", 'S', "ZolvexDaemon");
    EXPECT_FALSE(status().buildReport(0, kRunningAnswer).contains("ZolvexDaemon"));
    installEngineDaemon();
    EXPECT_FALSE(status(true).buildReport(0, kRunningAnswer).contains("ZolvexDaemon"));
    EXPECT_EQ(status().buildReport(0, kRunningAnswer)["ZolvexDaemon"], "RUNNING");
}

TEST_F(StatusReportTest, FailedCallOrUnreadableAnswerGivesFailed) {
    process("100", "kvelhostd", 'S', "kvelhostd");
    const char* unreadable[] = {
        "null",  // success with an empty answer text
        "{}",
        R"({"FILE_RESIDENT": null})",
        R"({"FILE_RESIDENT": {"ACTIVATED": true}})",
        R"({"FILE_RESIDENT": {"RUNNING": null}})",
        R"({"FILE_RESIDENT": {"RUNNING": 1}})",
        R"({"FILE_RESIDENT": {"RUNNING": "true"}})",
        R"({"FILE_RESIDENT": true})",
        R"({"FILE_RESIDENT": [{"RUNNING": true}]})",
        R"([{"FILE_RESIDENT": {"RUNNING": true}}])",
        R"("FILE_RESIDENT")",
    };
    for (const char* answer : unreadable) {
        EXPECT_EQ(status().buildReport(0, json::parse(answer)),
                  json::parse(R"({"Result": "FAILED"})"))
            << answer;
    }
    for (const int kitCode : {2, 6, 17}) {
        EXPECT_EQ(status().buildReport(kitCode, kRunningAnswer),
                  json::parse(R"({"Result": "FAILED"})"));
    }
    // The engine daemon's state comes from /proc alone, so it is reported even then.
    installEngineDaemon();
    EXPECT_EQ(status().buildReport(6, kRunningAnswer),
              json::parse(R"({"Result": "FAILED", "ZolvexDaemon": "STOPPED"})"));
    EXPECT_EQ(status().buildReport(0, json::parse("{}")),
              json::parse(R"({"Result": "FAILED", "ZolvexDaemon": "STOPPED"})"));
}

// Any user can start a process under a daemon's name, or leave a zombie under it: only
// processes whose real and effective user ids are root's are the agent's.
TEST_F(StatusReportTest, OnlyRootsProcessesAreTheAgents) {
    installEngineDaemon();
    process("400", "kvelhostd", 'S', "kvelhostd", "65534\t65534\t65534\t65534");
    // A set-user-id program run by a user, and root's process that switched its effective id.
    process("401", "kvelwatchdog", 'S', "/opt/kvelwatchdog", "1000\t0\t0\t0");
    process("402", "ZolvexDaemon", 'S', "ZolvexDaemon", "0\t1000\t1000\t1000");
    process("403", "kvelhostd", 'Z', "", "65534\t65534\t65534\t65534");
    process("404", "kvelwatchdog", 'Z', "", "1000\t0\t0\t0");
    // No status file, or one without its user ids: nothing to say it is root's.
    process("405", "kvelhostd", 'S', "kvelhostd");
    m_proc.write("405/status", "Name:\tkvelhostd\n");
    process("406", "ZolvexDaemon", 'Z');
    ::unlink((m_proc.path() + "/406/status").c_str());
    EXPECT_EQ(status().buildReport(0, kRunningAnswer), json::parse(R"({
        "FileResident": "RUNNING", "Zombies processes": "OK", "ZolvexDaemon": "STOPPED",
        "kvelhostd": "STOPPED", "kvelwatchdog": "STOPPED"})"));
    EXPECT_EQ(getZombieProcessesIn(procRoot()), "");

    // Root's own beside them count as before.
    process("500", "kvelhostd", 'S', "/opt/torvo/bin/kvelhostd");
    process("501", "kvelwatchdog", 'Z');
    EXPECT_EQ(status().buildReport(0, kRunningAnswer), json::parse(R"({
        "FileResident": "RUNNING", "Zombies processes": "ERROR", "ZolvexDaemon": "STOPPED",
        "kvelhostd": "RUNNING", "kvelwatchdog": "STOPPED"})"));
    EXPECT_EQ(getZombieProcessesIn(procRoot()), "kvelwatchdog");
}

TEST_F(StatusReportTest, ZombieScanNamesEveryZombieDaemon) {
    process("10", "kvelhostd", 'Z');
    process("11", "kvelhostd", 'Z');
    process("12", "kvelhostd", 'S', "kvelhostd");
    process("13", "ZolvexDaemon", 'Z');  // listed whether or not the engine is installed
    // Names holding blanks or parentheses are read whole and match nothing.
    process("14", "kvelwatchdog Z", 'S');
    process("15", "kvelhostd) Z", 'S');
    process("16", "xkvelwatchdog", 'Z');
    m_proc.write("self/stat", "1 (kvelwatchdog) Z 0\n");
    std::string zombies = getZombieProcessesIn(procRoot());
    // Listing order of a plain folder is not sorted; compare the multiset.
    EXPECT_EQ(zombies.size(), std::string("kvelhostd kvelhostd ZolvexDaemon").size()) << zombies;
    for (const std::string name : {"kvelhostd", "kvelhostd", "ZolvexDaemon"}) {
        const auto at = zombies.find(name);
        ASSERT_NE(at, std::string::npos) << zombies;
        zombies.erase(at, name.size());
    }
    EXPECT_EQ(zombies, "  ");
    EXPECT_EQ(getZombieProcessesIn(m_proc.file("missing/")), "");
}

}  // namespace
}  // namespace qx
