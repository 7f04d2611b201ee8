// The command handlers that the dispatcher's chain runs, one per command option or family,
// all with the CommandHandler signature. Each is defined in its command module's file.
#pragma once

#include "commands/command_context.h"

namespace qx {

void runVersion(const CommandContext& context);          // --version
void runInfo(const CommandContext& context);             // --info, run beside the signal thread
void runStatusFull(const CommandContext& context);       // --statusfull
void runStatus(const CommandContext& context);           // --status
void runAdiag(const CommandContext& context);            // --adiag
void runProtectionAgent(const CommandContext& context);  // --protectionagent
void runProductConfig(const CommandContext& context);    // --productcfg
void runWhitemark(const CommandContext& context);        // --whitemark
void runVpn(const CommandContext& context);              // --vpn
void runUrlFiltering(const CommandContext& context);     // --urlfiltering
void runTalveraEvents(const CommandContext& context);    // --talveraevents
void runUserInterface(const CommandContext& context);    // --userinterface
void runQuarantine(const CommandContext& context);       // --quarantine
void runActions(const CommandContext& context);          // --actions
void runReport(const CommandContext& context);           // --report
void runStatistics(const CommandContext& context);       // --statistics
void runIsolation(const CommandContext& context);        // --isolation
void runUpdate(const CommandContext& context);           // --update --path FOLDER
void runCommunications(const CommandContext& context);   // --communications
void runCancelScan(const CommandContext& context);       // --cancelscan
void runScan(const CommandContext& context);             // --scan

void runProductPaths(const CommandContext& context);         // --productpaths
void runGetExcludedPaths(const CommandContext& context);     // --getexcludedpaths
void runAntivirus(const CommandContext& context);            // --antivirus
void runAdvancedProtections(const CommandContext& context);  // --advancedprotections
void runScheduledAnalysis(const CommandContext& context);    // --scheduledanalysis
void runWatchdog(const CommandContext& context);             // --watchdog
void runSetBootLogs(const CommandContext& context);          // --setbootlogs TRUE|FALSE
void runProtections(const CommandContext& context);          // --protections

void runSetLogPath(const CommandContext& context);         // --setlogpath PATH
void runGetLogPath(const CommandContext& context);         // --getlogpath
void runGetLogLevel(const CommandContext& context);        // --getloglevel
void runGetLogModules(const CommandContext& context);      // --getlogmodules
void runDisableLogs(const CommandContext& context);        // --disablelogs
void runGetLogSize(const CommandContext& context);         // --getlogsize
void runGetLogNumFiles(const CommandContext& context);     // --getlognumfiles
void runSetLogSize(const CommandContext& context);         // --setlogsize N
void runSetLogNumFiles(const CommandContext& context);     // --setlognumfiles N
void runEnableDefaultLogs(const CommandContext& context);  // --enabledefaultlogs
void runSetLogLevel(const CommandContext& context);        // --setloglevel --level L ...

}  // namespace qx
