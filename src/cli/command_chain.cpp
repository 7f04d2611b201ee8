#include "cli/command_chain.h"

#include "cli/signal_thread.h"
#include "commands/handlers.h"

namespace qx {

namespace {
constexpr Gate kGranted = Gate::kGrantedOption;
constexpr Gate kFamily = Gate::kPresentFamily;
constexpr Gate kPresent = Gate::kPresenceOnly;
}  // namespace

// The order is part of the tool's behaviour: with several command options on one command
// line, the earliest row here wins, wherever the words stand.
const std::vector<ChainRow>& commandChain() {
    static const std::vector<ChainRow> chain = {
        {"--isolation", kGranted, &runIsolation, false},
        {"--protectionagent", kGranted, &runProtectionAgent, false},
        {"--watchdog", kFamily, &runWatchdog, true},
        {"--advancedprotections", kFamily, &runAdvancedProtections, false},
        {"--productcfg", kFamily, &runProductConfig, false},
        {"--report", kFamily, &runReport, false},
        {"--quarantine", kFamily, &runQuarantine, false},
        {"--whitemark", kFamily, &runWhitemark, false},
        {"--actions", kFamily, &runActions, false},
        {"--statistics", kGranted, &runStatistics, false},
        {"--communications", kGranted, &runCommunications, false},
        {"--update", kGranted, &runUpdate, false},
        {"--antivirus", kFamily, &runAntivirus, false},
        {"--cancelscan", kGranted, &runCancelScan, false},
        {"--scan", kGranted, &runScan, false},
        {"--protections", kGranted, &runProtections, false},
        {"--vpn", kFamily, &runVpn, false},
        {"--urlfiltering", kFamily, &runUrlFiltering, false},
        {"--scheduledanalysis", kPresent, &runScheduledAnalysis, false},
        {"--setlogpath", kGranted, &runSetLogPath, false},
        {"--getlogpath", kGranted, &runGetLogPath, false},
        {"--talveraevents", kFamily, &runTalveraEvents, false},
        {"--userinterface", kFamily, &runUserInterface, false},
        // SIGINT and SIGTERM held from before the kit is loaded: blocked and waited for by a
        // thread of its own, and given an action for the whole process that passes them on
        // there, taken back after the kit's start, so that no thread of the kit can take one
        // and end the tool half-way through the report.
        {"--info", kPresent, &runInfo, false, &createSignalThread, &reclaimSignalActions},
        {"--getloglevel", kGranted, &runGetLogLevel, false},
        {"--getlogmodules", kGranted, &runGetLogModules, false},
        {"--disablelogs", kGranted, &runDisableLogs, false},
        {"--getlogsize", kGranted, &runGetLogSize, false},
        {"--getlognumfiles", kGranted, &runGetLogNumFiles, false},
        {"--setlogsize", kGranted, &runSetLogSize, false},
        {"--setlognumfiles", kGranted, &runSetLogNumFiles, false},
        {"--setbootlogs", kGranted, &runSetBootLogs, false},
        {"--enabledefaultlogs", kGranted, &runEnableDefaultLogs, false},
        {"--setloglevel", kGranted, &runSetLogLevel, false},
        {"--version", kPresent, &runVersion, false},
        {"--statusfull", kGranted, &runStatusFull, false},
        {"--productpaths", kGranted, &runProductPaths, false},
        {"--status", kGranted, &runStatus, false},
        {"--adiag", kGranted, &runAdiag, false},
        {"--getexcludedpaths", kGranted, &runGetExcludedPaths, false},
    };
    return chain;
}

}  // namespace qx
