// Small questions about the agent answered in plain values: kernel module loaded, daemons
// running, module states, product identifier, "MUID", version and last signature update.
// Each asks the process-wide kit once; answers of an unexpected shape raise the JSON library's
// type errors to the caller.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace qx {

class CAgentInformation {
  public:
    // 0 when the kit answered, 1 otherwise; *date as getLasSigUpdateDate leaves it.
    int getSignatureUpdateDate(std::uint64_t* date);
    // "protection_agent" in /proc/modules, else in the output of lsmod (kextstat on Darwin).
    bool isProtectionAgentModuleLoaded();
    std::uint64_t secondsToMilliseconds(std::uint64_t seconds);

    // *answered is set to true first; *running is false when the kit call failed. Gives 0.
    int getHostDaemonRunning(bool* answered, bool* running);
    bool isHostDaemonRunning();
    // False unless the status report's "ZOLVEX_DAEMON" is an object.
    bool isEngineDaemonRunning();

    // 0 with the output written, 1 when the kit call failed or the member is missing or null.
    int getProductId(std::uint64_t* identifier);
    int getProductMuid(std::string* muid);
    int getProductVersion(std::string* version);

    // Always 0; both outputs stay as they were when the kit call failed or the module is
    // absent. A module switched off while the host daemon runs is reported as running.
    int getWebAccessControlState(bool* activated, bool* running);
    int getWebProtectionState(bool* activated, bool* running);
    int getAntivirusState(bool* activated, bool* running);
    int getTalveraState(bool* activated, bool* running);
};

// The module test on a given modules file, with the command runner given (tests use a fake).
// The command runs only when the file does not open or does not name the module.
using ShellCommandRunner = std::function<std::string(const std::string& command)>;
bool isProtectionAgentModuleListed(const std::string& modulesPath, bool darwin,
                                   const ShellCommandRunner& runCommand);

}  // namespace qx
