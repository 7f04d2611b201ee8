#include "commands/watchdog.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/handlers.h"
#include "commands/option_values.h"
#include "commands/sub_command_gate.h"
#include "logging/trace_log.h"
#include "support/files/checked_file.h"
#include "support/files/config_expansion.h"
#include "support/files/install_files.h"
#include "support/files/json_config_file.h"
#include "support/json/json_numbers.h"
#include "support/json/json_parse.h"
#include "support/output/result_printer.h"
#include "support/output/status.h"
#include "support/system/host_checks.h"
#include "support/text/number_conversion.h"
#include "support/text/options.h"

QX_TRACE_AREA("KVELQXTOOLS_AREA_QX_TOOLS");

namespace qx {

namespace {

constexpr char kDebugTraces[] = "DebugTraces";
constexpr char kDebugConsoleTraces[] = "DebugConsoleTraces";
constexpr char kMaxReserved[] = "MaxReservedMemorySize";
constexpr char kMaxVirtual[] = "MaxVirtualMemorySize";

constexpr char kInvalidTraceValue[] = "Invalid value for debugtraces params.";
constexpr char kNoDataDirectory[] =
    "no absolute DATA_DIR in /etc/endpoint-security/endpoint/deploy.conf";
constexpr char kInvalidLaunchParams[] = "Invalid input params for --setlaunchenviroment.";

// The common start of every operation: root only, then the file. False when the operation
// ends here (its answer printed).
bool loadForRoot(CJsonConfigFile& config) {
    if (!isRoot()) {
        printErrorFormat(status::kInternalError, 0, "Run this command as root");
        return false;
    }
    if (!loadWatchdogConfig(config)) {
        printResultStatus(false);
        return false;
    }
    return true;
}

// Runs the operation's body on the loaded file. A file whose values have unexpected JSON types
// counts as malformed: FAILED, and since the save is always the body's last step, the file on
// disk stays as it was.
template <typename Body>
void withWatchdogConfig(Body body) {
    CJsonConfigFile config;
    if (!loadForRoot(config)) {
        return;
    }
    if (!hasWatchdogLayout(config.document())) {
        tellWatchdogConfigProblem(kWatchdogConfigNotRead, config, kUnexpectedJsonTypes);
        printResultStatus(false);
        return;
    }
    try {
        body(config);
    } catch (const nlohmann::json::exception&) {
        tellWatchdogConfigProblem(kWatchdogConfigNotRead, config, kUnexpectedJsonTypes);
        printResultStatus(false);
    }
}

void setTraceSwitch(const char* key, bool enable) {
    withWatchdogConfig([&](CJsonConfigFile& config) {
        if (config.getBool(kWatchdogSection, key, false) == enable) {
            printResultStatus(true);
            return;
        }
        printResultStatus(config.setBool(kWatchdogSection, key, enable) &&
                          saveWatchdogConfig(config));
    });
}

// 0 removes the limit.
bool storeLimit(CJsonConfigFile& config, const char* key, int64_t value) {
    return value != 0 ? config.setInt64(kWatchdogSection, key, value)
                      : config.erase(kWatchdogSection, key);
}

// A missing limit reads 0; an integer keeps its low 32 bits, a fraction is truncated. Nothing
// when the section is no object or the limit no number.
std::optional<uint32_t> readLimit(const nlohmann::json* section, const char* key) {
    if (section == nullptr) {
        return 0;
    }
    if (!section->is_object()) {
        return std::nullopt;
    }
    const auto member = section->find(key);
    if (member == section->end()) {
        return 0;
    }
    const std::optional<int32_t> value =
        jsonNumberAs<int32_t>(*member, JsonNumberFit::kCastSaturating);
    if (!value) {
        return std::nullopt;
    }
    return static_cast<uint32_t>(*value);
}

// --debugtraces / --debugconsoletraces: the word after the option, TRUE or FALSE.
template <void (*Operation)(bool)>
void runTraceSwitch(const CommandContext& context, const char* option) {
    bool enable = false;
    if (getOptionBool(context.begin, context.end, option, &enable) != status::kSuccess) {
        printError(status::kInvalidParameters, kInvalidTraceValue, 0);
        return;
    }
    Operation(enable);
}

void runDebugTraces(const CommandContext& context) {
    runTraceSwitch<&setWatchdogDebugTraces>(context, "--debugtraces");
}

void runDebugConsoleTraces(const CommandContext& context) {
    runTraceSwitch<&setWatchdogDebugConsoleTraces>(context, "--debugconsoletraces");
}

void runGetMemoryLimits(const CommandContext&) { showWatchdogMemoryLimits(); }

void runSetMemoryLimits(const CommandContext& context) {
    // strtoll's reading: absent or not a number is 0 (no limit).
    setWatchdogMemoryLimits(leadingIntegerOrZero(context.value("--reservedmemory")),
                            leadingIntegerOrZero(context.value("--virtualmemory")));
}

// The values are written into the agent's configuration as JSON text, so they must be UTF-8.
bool readLaunchValue(const CommandContext& context, const char* option, const char** value) {
    return readRequiredValue(context, option, kInvalidLaunchParams, kInvalidLaunchParams, value);
}

void runSetLaunchEnvironment(const CommandContext& context) {
    const char* process = nullptr;
    const char* name = nullptr;
    const char* value = nullptr;
    if (readLaunchValue(context, "--process", &process) &&
        readLaunchValue(context, "--varname", &name) &&
        readLaunchValue(context, "--varvalue", &value)) {
        setLaunchEnvironment(process, name, value);
    }
}

void runGetLaunchEnvironment(const CommandContext& context) {
    const char* process = nullptr;
    if (readLaunchValue(context, "--process", &process)) {
        showLaunchEnvironment(process);
    }
}

// A service as the watchdog writes it: an object whose "Path", where present, is a text and
// whose "Enviroment", where present, is an object of texts. A null "Path" matches nothing, as a
// missing one does: the search for a service adds it to those it passes, so a file this tool
// saved may hold one.
bool isServiceLayout(const nlohmann::json& service) {
    if (!service.is_object()) {
        return false;
    }
    const auto path = service.find("Path");
    if (path != service.end() && !path->is_string() && !path->is_null()) {
        return false;
    }
    const auto environment = service.find("Enviroment");
    if (environment == service.end()) {
        return true;
    }
    if (!environment->is_object()) {
        return false;
    }
    for (const nlohmann::json& value : *environment) {
        if (!value.is_string()) {
            return false;
        }
    }
    return true;
}

// The trace switches count only with a word after them; a refused sub-command is passed over,
// so the chain usually ends at "Invalid input params.".
const std::vector<SubCommand> kWatchdogSubCommands = {
    {"--debugtraces", true, &runDebugTraces},
    {"--debugconsoletraces", true, &runDebugConsoleTraces},
    {"--getmemorylimits", false, &runGetMemoryLimits},
    {"--setmemorylimits", false, &runSetMemoryLimits},
    {"--setlaunchenviroment", false, &runSetLaunchEnvironment},
    {"--getlaunchenviroment", false, &runGetLaunchEnvironment},
};

// Says why the last read or parse of config failed, with `memoryConsequence` (where given) when
// memory ran short.
void tellLoadFailure(const CJsonConfigFile& config, const char* consequence,
                     const char* memoryConsequence) noexcept {
    // The data directory comes from deploy.conf: escaped as in the log.
    tellWatchdogConfigProblem(config.loadShortOfMemory() && memoryConsequence != nullptr
                                  ? memoryConsequence
                                  : consequence,
                              config.loadFailure());
}

}  // namespace

bool hasWatchdogLayout(const nlohmann::json& document) {
    if (!document.is_object()) {
        return false;
    }
    const auto settings = document.find("ProtectionSettings");
    if (settings == document.end()) {
        return true;
    }
    if (!settings->is_object()) {
        return false;
    }
    const auto section = settings->find("WatchdogService");
    if (section == settings->end()) {
        return true;
    }
    if (!section->is_object()) {
        return false;
    }
    const auto services = section->find("Services");
    if (services == section->end()) {
        return true;
    }
    if (!services->is_array()) {
        return false;
    }
    for (const nlohmann::json& service : *services) {
        if (!isServiceLayout(service)) {
            return false;
        }
    }
    return true;
}

void tellWatchdogConfigProblem(const char* consequence, const char* detail) noexcept {
    TRACE_LOG(ERROR, "%s: %s", consequence, detail);
    tellFileProblem(consequence, detail);
}

void tellWatchdogConfigProblem(const char* consequence, const CJsonConfigFile& config,
                               const char* problem) noexcept {
    try {
        const std::string detail = config.path() + " " + problem;
        tellWatchdogConfigProblem(consequence, detail.c_str());
    } catch (...) {
        tellWatchdogConfigProblem(consequence, kJsonConfigMemoryShort);
    }
}

bool readWatchdogConfig(CJsonConfigFile& config, std::string& text, const char* consequence,
                        const char* memoryConsequence) {
    const std::string path = getWatchdogConfigPath();
    if (path.empty()) {
        tellWatchdogConfigProblem(consequence, kNoDataDirectory);
        return false;
    }
    if (config.read(path.c_str(), text)) {
        return true;
    }
    tellLoadFailure(config, consequence, memoryConsequence);
    return false;
}

bool parseWatchdogConfig(CJsonConfigFile& config, const std::string& text, const char* consequence,
                         const char* memoryConsequence) noexcept {
    if (config.parse(text)) {
        return true;
    }
    tellLoadFailure(config, consequence, memoryConsequence);
    return false;
}

bool loadWatchdogConfig(CJsonConfigFile& config, const char* consequence,
                        const char* memoryConsequence) {
    std::string text;
    return readWatchdogConfig(config, text, consequence, memoryConsequence) &&
           parseWatchdogConfig(config, text, consequence, memoryConsequence);
}

bool saveWatchdogConfig(CJsonConfigFile& config, const char* consequence) noexcept {
    if (config.save()) {
        return true;
    }
    // Never throws: the boot traces save with the agent's service stopped.
    tellWatchdogConfigProblem(consequence, config.saveFailure());
    return false;
}

bool writeWatchdogConfig(CJsonConfigFile& config, const std::string& text,
                         const char* consequence) noexcept {
    if (config.write(text)) {
        return true;
    }
    tellWatchdogConfigProblem(consequence, config.saveFailure());
    return false;
}

void setWatchdogDebugTraces(bool enable) { setTraceSwitch(kDebugTraces, enable); }

void setWatchdogDebugConsoleTraces(bool enable) { setTraceSwitch(kDebugConsoleTraces, enable); }

void setWatchdogMemoryLimits(int64_t reserved, int64_t virtualMemory) {
    withWatchdogConfig([&](CJsonConfigFile& config) {
        printResultStatus(storeLimit(config, kMaxReserved, reserved) &&
                          storeLimit(config, kMaxVirtual, virtualMemory) &&
                          saveWatchdogConfig(config));
    });
}

void showWatchdogMemoryLimits() {
    withWatchdogConfig([](CJsonConfigFile& config) {
        const nlohmann::json* section = findByPath(config.document(), kWatchdogSection);
        const std::optional<uint32_t> reserved = readLimit(section, kMaxReserved);
        const std::optional<uint32_t> virtualMemory = readLimit(section, kMaxVirtual);
        if (!reserved || !virtualMemory) {
            tellWatchdogConfigProblem(kWatchdogConfigNotRead, config, kUnexpectedJsonTypes);
            printResultStatus(false);
            return;
        }
        printJson({{kMaxReserved, *reserved}, {kMaxVirtual, *virtualMemory}});
    });
}

void setLaunchEnvironment(const std::string& process, const std::string& name,
                          const std::string& value) {
    withWatchdogConfig([&](CJsonConfigFile& config) {
        printResultStatus(setServiceEnvironmentValue(config.document(), process, name, value) &&
                          saveWatchdogConfig(config));
    });
}

void showLaunchEnvironment(const std::string& process) {
    withWatchdogConfig([&](CJsonConfigFile& config) {
        std::map<std::string, std::string> variables;
        getServiceEnvironment(config.document(), process, variables);
        printJson(nlohmann::json(variables));
    });
}

void runWatchdog(const CommandContext& context) {
    runSubCommand(context, "--watchdog", kWatchdogSubCommands, RefusedSubCommand::kSkip);
}

}  // namespace qx
