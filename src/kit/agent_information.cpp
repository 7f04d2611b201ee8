#include "kit/agent_information.h"

#include <fstream>
#include <iterator>

#include <nlohmann/json.hpp>

#include "kit/answer_numbers.h"
#include "kit/status.h"
#include "kit/updates.h"
#include "support/system/host_checks.h"
#include "support/system/program_spawn.h"

namespace qx {

namespace {

constexpr const char* kModuleName = "protection_agent";
constexpr const char* kHostDaemonKey = "KVELHOSTD";
constexpr const char* kRunningKey = "RUNNING";

// The status report; false when the kit call failed. Member lookups below use the non-const
// operator[], so a null report reads as an empty object and a missing member as null.
bool readStatus(nlohmann::json& status) { return getStatus(*getKitHandle(), &status) == 0; }

bool readProductInfo(nlohmann::json& info) {
    return getProductGenericInfo(*getKitHandle(), &info) == 0;
}

int moduleState(const char* moduleKey, bool* activated, bool* running) {
    nlohmann::json status;
    if (!readStatus(status)) {
        return 0;
    }
    nlohmann::json& module = status[moduleKey];
    if (!module.is_object()) {
        return 0;
    }
    // value() raises the library's type error when the host daemon entry is not an object.
    const bool hostRunning = status[kHostDaemonKey].value(kRunningKey, false);
    const bool isActivated = module["ACTIVATED"].get<bool>();
    // A module switched off while the host daemon runs counts as running (nothing to start).
    const bool isRunning = (!isActivated && hostRunning) ? true : module[kRunningKey].get<bool>();
    *activated = isActivated;
    *running = isRunning;
    return 0;
}

int productText(const char* key, std::string* out) {
    nlohmann::json info;
    if (!readProductInfo(info)) {
        return 1;
    }
    const nlohmann::json& member = info[key];
    if (member.is_null()) {
        return 1;
    }
    *out = member.get<std::string>();
    return 0;
}

}  // namespace

bool isProtectionAgentModuleListed(const std::string& modulesPath, bool darwin,
                                   const ShellCommandRunner& runCommand) {
    std::ifstream modules(modulesPath, std::ios::binary);
    if (modules) {
        const std::string content((std::istreambuf_iterator<char>(modules)),
                                  std::istreambuf_iterator<char>());
        if (content.find(kModuleName) != std::string::npos) {
            return true;
        }
    }
    // Fixed command texts only: nothing from outside reaches the shell.
    const char* command =
        darwin ? "kextstat | grep protection_agent" : "lsmod | grep protection_agent";
    return !runCommand(command).empty();
}

int CAgentInformation::getSignatureUpdateDate(std::uint64_t* date) {
    return getLasSigUpdateDate(*getKitHandle(), date) == 0 ? 0 : 1;
}

bool CAgentInformation::isProtectionAgentModuleLoaded() {
    return isProtectionAgentModuleListed("/proc/modules", isDarwin(), executeCommand);
}

std::uint64_t CAgentInformation::secondsToMilliseconds(std::uint64_t seconds) {
    return seconds * 1000;
}

int CAgentInformation::getHostDaemonRunning(bool* answered, bool* running) {
    *answered = true;
    *running = isHostDaemonRunning();
    return 0;
}

bool CAgentInformation::isHostDaemonRunning() {
    nlohmann::json status;
    if (!readStatus(status)) {
        return false;
    }
    return status[kHostDaemonKey][kRunningKey].get<bool>();
}

bool CAgentInformation::isEngineDaemonRunning() {
    nlohmann::json status;
    if (!readStatus(status)) {
        return false;
    }
    nlohmann::json& daemon = status["ZOLVEX_DAEMON"];
    return daemon.is_object() && daemon[kRunningKey].get<bool>();
}

int CAgentInformation::getProductId(std::uint64_t* identifier) {
    nlohmann::json info;
    if (!readProductInfo(info)) {
        return 1;
    }
    const nlohmann::json& id = info["ID"];
    if (id.is_null()) {
        return 1;
    }
    // The identifier is 32 bits wide: a wider integer keeps its low bits; a floating value
    // that does not fit is refused rather than cast.
    const auto value = answerToUnsigned<std::uint32_t>(id);
    if (!value) {
        return 1;
    }
    *identifier = *value;
    return 0;
}

int CAgentInformation::getProductMuid(std::string* muid) { return productText("MUID", muid); }

int CAgentInformation::getProductVersion(std::string* version) {
    return productText("VERSION", version);
}

int CAgentInformation::getWebAccessControlState(bool* activated, bool* running) {
    return moduleState("WEB_ACCES_CONTROL", activated, running);
}

int CAgentInformation::getWebProtectionState(bool* activated, bool* running) {
    return moduleState("WEB_PROTECTION", activated, running);
}

int CAgentInformation::getAntivirusState(bool* activated, bool* running) {
    return moduleState("AV", activated, running);
}

int CAgentInformation::getTalveraState(bool* activated, bool* running) {
    return moduleState("TALVERA", activated, running);
}

}  // namespace qx
