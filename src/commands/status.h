// The agent status report of --status and --statusfull: which of the agent's daemons run (from
// /proc), whether any of them is a zombie, and whether the agent's file-resident protection runs.
#pragma once

#include <map>
#include <string>

#include <nlohmann/json.hpp>

namespace qx {

// The daemons' process lists and the zombie check, of root's processes only, taken in one walk
// of /proc at construction; showStatus prints the report.
class CStatus {
  public:
    // Reads the running system: the installation directory, the word size and /proc.
    CStatus();
    // The same from given facts; procRoot ends in '/' (tests use a fake process tree).
    CStatus(const std::string& installDir, bool is32BitSystem, const std::string& procRoot);

    // Prints one document: the agent's whole status answer when full (and the call worked),
    // otherwise the short report.
    void showStatus(bool full);

    // The short report for the outcome of the agent's status call: kitCode, and its answer.
    nlohmann::json buildReport(int kitCode, const nlohmann::json& answer) const;

  private:
    void collectPids();
    const char* daemonState(const std::string& name) const;

    std::map<std::string, std::string> pidsByName;
    bool engineDaemonInstalled = false;
    const std::string hostName = "kvelhostd";
    const std::string watchdogName = "kvelwatchdog";
    const std::string engineDaemonName = "ZolvexDaemon";
    const std::string fileResidentName = "FileResident";
    const std::string zombiesKey = "Zombies processes";
    std::string procRoot_;  // where the process lists and the zombie scan look
    std::string zombies_;   // the zombie check's names, from the same walk as the lists
};

// Names of the agent daemons that are zombies of root's, blank-separated, in /proc listing
// order (one entry per zombie process); empty when there are none or /proc cannot be read.
std::string getZombieProcesses();
std::string getZombieProcessesIn(const std::string& procRoot);

}  // namespace qx
