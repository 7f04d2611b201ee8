#include "cli/command_chain.h"

#include "cli/signal_thread.h"
#include "commands/handlers.h"

namespace qx {

namespace {
constexpr Gate kGranted = Gate::kGrantedOption;
constexpr Gate kFamily = Gate::kPresentFamily;
constexpr Gate kPresent = Gate::kPresenceOnly;

// --info blocks SIGINT and SIGTERM and has a thread of its own wait for them while it queries
// the agent.
void runInfoWithSignalThread(const CommandContext& context) {
    createSignalThread();
    runInfo(context);
}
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
        {"--info", kPresent, &runInfoWithSignalThread, false},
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
