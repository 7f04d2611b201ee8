#include "commands/status.h"

#include <exception>
#include <iostream>
#include <vector>

#include "commands/handlers.h"
#include "kit/kit_handle.h"
#include "kit/status.h"
#include "logging/trace_log.h"
#include "support/files/install_files.h"
#include "support/output/result_printer.h"
#include "support/system/host_checks.h"
#include "support/system/process_scan.h"

QX_TRACE_AREA("KVELQXTOOLS_AREA_STATUS");

namespace qx {

namespace {

constexpr const char* kRunning = "RUNNING";
constexpr const char* kStopped = "STOPPED";

// Where the antivirus engine daemon is installed, under the installation directory.
constexpr const char* kEngineDaemonPath = "zolvex/daemon/ZolvexDaemon";

// The daemons the zombie check looks for, the engine daemon whether installed or not. Built
// on use: a global would be constructed at every command's start-up.
std::vector<std::string> zombieCheckNames() {
    return {"kvelhostd", "ZolvexDaemon", "kvelwatchdog"};
}

std::string joinNames(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) {
        text += text.empty() ? name : " " + name;
    }
    return text;
}

// The agent's file-resident state from its status answer; null when the answer does not
// hold FILE_RESIDENT.RUNNING as a boolean (any other shape counts as unreadable).
const nlohmann::json* fileResidentRunning(const nlohmann::json& answer) {
    if (!answer.is_object()) {
        return nullptr;
    }
    const auto fileResident = answer.find("FILE_RESIDENT");
    if (fileResident == answer.end() || !fileResident->is_object()) {
        return nullptr;
    }
    const auto running = fileResident->find("RUNNING");
    if (running == fileResident->end() || !running->is_boolean()) {
        return nullptr;
    }
    return &*running;
}

}  // namespace

CStatus::CStatus() : CStatus(getInstallDir(), is32BitSystem(), kProcRoot) {}

CStatus::CStatus(const std::string& installDir, bool is32BitSystem, const std::string& procRoot)
    : procRoot_(procRoot) {
    // The engine daemon ships only on 64-bit systems.
    if (!is32BitSystem) {
        const std::string engineDaemonPath = installDir + kEngineDaemonPath;
        engineDaemonInstalled = fileExists(engineDaemonPath.c_str());
    }
    collectPids();
}

// One walk of /proc gives the daemon lists and the zombie check together. Only root's
// processes are the agent's: a user's process under a daemon's name would otherwise show a
// stopped agent as running, or raise a false zombie alarm.
void CStatus::collectPids() {
    try {
        std::vector<std::string> names = {hostName, watchdogName};
        if (engineDaemonInstalled) {
            names.push_back(engineDaemonName);
        }
        const ProcessScan scan =
            scanProcesses(procRoot_, names, zombieCheckNames(), ProcessOwner::kRoot);
        for (std::size_t i = 0; i < names.size(); ++i) {
            pidsByName.emplace(names[i], scan.livePids[i]);
        }
        zombies_ = joinNames(scan.zombies);
    } catch (const std::exception& exception) {
        // The report still runs: the daemons without a list read as stopped.
        std::cout << "Exception building PIDs list: " << exception.what() << "\n";
    }
}

const char* CStatus::daemonState(const std::string& name) const {
    const auto found = pidsByName.find(name);
    return found != pidsByName.end() && !found->second.empty() ? kRunning : kStopped;
}

nlohmann::json CStatus::buildReport(int kitCode, const nlohmann::json& answer) const {
    nlohmann::json report;
    if (engineDaemonInstalled) {
        report[engineDaemonName] = daemonState(engineDaemonName);
    }
    if (kitCode != 0) {
        TRACE_LOG(ERROR, "Error getting status");
        report["Result"] = "FAILED";
        return report;
    }
    const nlohmann::json* running = fileResidentRunning(answer);
    if (running == nullptr) {
        TRACE_LOG(ERROR, "Error parsing result data");
        report["Result"] = "FAILED";
        return report;
    }
    report[fileResidentName] = running->get<bool>() ? kRunning : kStopped;
    report[zombiesKey] = zombies_.empty() ? "OK" : "ERROR";
    report[hostName] = daemonState(hostName);
    report[watchdogName] = daemonState(watchdogName);
    return report;
}

void CStatus::showStatus(bool full) {
    nlohmann::json answer;
    const int kitCode = getStatus(*getKitHandle(), &answer);
    if (full && kitCode == 0) {
        TRACE_LOG(DEBUG, "Show full adiag");
        printJson(answer);
        return;
    }
    printJson(buildReport(kitCode, answer));
}

// The process lists are taken just before the report and dropped right after it.
void runStatusFull(const CommandContext&) { CStatus().showStatus(true); }

void runStatus(const CommandContext&) { CStatus().showStatus(false); }

std::string getZombieProcesses() { return getZombieProcessesIn(kProcRoot); }

std::string getZombieProcessesIn(const std::string& procRoot) {
    return joinNames(scanProcesses(procRoot, {}, zombieCheckNames(), ProcessOwner::kRoot).zombies);
}

}  // namespace qx
