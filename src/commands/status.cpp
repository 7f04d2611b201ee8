#include "commands/status.h"

#include <exception>
#include <iostream>

#include "commands/handlers.h"
#include "kit/kit_handle.h"
#include "kit/status.h"
#include "logging/trace_log.h"
#include "support/files/install_files.h"
#include "support/output/result_printer.h"
#include "support/system/process_helpers.h"

QX_TRACE_AREA("KVELQXTOOLS_AREA_STATUS");

namespace qx {

namespace {

constexpr const char* kRunning = "RUNNING";
constexpr const char* kStopped = "STOPPED";

// Where the antivirus engine daemon is installed, under the installation directory.
constexpr const char* kEngineDaemonPath = "zolvex/daemon/ZolvexDaemon";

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

void CStatus::collectPids() {
    try {
        pidsByName.emplace(hostName, getProcessPidsIn(procRoot_, hostName, kSkipZombies, false));
        pidsByName.emplace(watchdogName,
                           getProcessPidsIn(procRoot_, watchdogName, kSkipZombies, false));
        if (engineDaemonInstalled) {
            pidsByName.emplace(engineDaemonName,
                               getProcessPidsIn(procRoot_, engineDaemonName, kSkipZombies, false));
        }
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
    report[zombiesKey] = getZombieProcessesIn(procRoot_).empty() ? "OK" : "ERROR";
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
    static const char* const kDaemonNames[] = {"kvelhostd", "ZolvexDaemon", "kvelwatchdog"};
    std::string zombies;
    for (const std::string& pid : listProcessIds(procRoot)) {
        const auto stat = readProcStat(pid, procRoot);
        if (!stat || stat->state != 'Z') {
            continue;
        }
        for (const char* name : kDaemonNames) {
            if (stat->name == name) {
                zombies += zombies.empty() ? name : std::string(" ") + name;
                break;
            }
        }
    }
    return zombies;
}

}  // namespace qx
