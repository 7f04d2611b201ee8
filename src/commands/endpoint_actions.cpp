/*
 * Implements the "--actions" command family. runActions hands the command context and the
 * sub-command table to runSubCommand, which picks the handler. Each run* handler reads and checks
 * its options, refusing bad input with kInvalidParameters and extended code 0. It then calls a
 * public function that performs one kit call through callKitChecked on the handle from
 * getKitHandle. That function prints either a JSON result or an error, and returns the status
 * code. The run* handlers drop that code, since the output is already printed.
 */
#include "commands/endpoint_actions.h"

#include <cinttypes>
#include <optional>

#include <nlohmann/json.hpp>

#include "commands/handlers.h"
#include "commands/kit_outcome.h"
#include "commands/option_values.h"
#include "commands/sub_command_gate.h"
#include "kit/kit_handle.h"
#include "logging/trace_log.h"
#include "support/output/result_printer.h"
#include "support/text/number_conversion.h"
#include "support/text/options.h"
#include "support/text/string_utils.h"
#include "support/text/utf8.h"

QX_TRACE_AREA("KVELQXTOOLS_AREA_ANTIVIRUS");

namespace qx {

namespace {

// The family word handed to runSubCommand along with the table.
constexpr char kFamily[] = "--actions";
constexpr char kMd5NotSet[] = "Invalid param. --md5 param is not set";
constexpr char kInvalidParams[] = "Invalid params.";
constexpr char kConnectionParsingError[] =
    "Error parsing  --localPort or --remotePort or --opTimestamp params.";

// Every option refusal in this family shares status kInvalidParameters and extended code 0, so
// only the text tells them apart.
void refuse(const std::string& description) {
    printError(status::kInvalidParameters, description, 0);
}

std::string invalidValueText(const char* option) {
    return std::string("Invalid value for ") + option + " param.";
}

// "Invalid value for <option> param.", the refusal of a value the agent cannot be sent.
void refuseValue(const char* option) { refuse(invalidValueText(option)); }

// A text value that may be sent: absent stays null; one that is not UTF-8 is refused here.
bool readText(const CommandContext& context, const char* option, const char** value) {
    return readOptionalValue(context, option, invalidValueText(option), value);
}

// A text value that must be given: absent (or the last word) is refused with notSetText.
bool readRequiredText(const CommandContext& context, const char* option, const char* notSetText,
                      const char** value) {
    return readRequiredValue(context, option, notSetText, invalidValueText(option), value);
}

// Each record becomes an object with MD5, PATH and PUID keys. No records give the empty array
// "[]", which is printed as a success.
nlohmann::json processListDocument(const std::vector<ProcessRecord>& records) {
    nlohmann::json document = nlohmann::json::array();
    for (const ProcessRecord& record : records) {
        document.push_back({{"MD5", record.md5}, {"PATH", record.path}, {"PUID", record.puid}});
    }
    return document;
}

// Shared by the MD5 and network-connection lookups. It prints either the failure text or the list,
// and returns the code unchanged.
ToolStatusCode printProcessLookup(ToolStatusCode code, const std::vector<ProcessRecord>& records,
                                  const char* failureText) {
    if (code != status::kSuccess) {
        printError(code, failureText, 0);
    } else {
        printJson(processListDocument(records));
    }
    return code;
}

// "path|rule,path|rule": every item must give exactly the path and the rule identifier.
std::optional<std::vector<ProgramExclusion>> parseProgramExclusions(const std::string& text) {
    std::vector<ProgramExclusion> exclusions;
    for (const std::string& item : split(text, ',')) {
        const std::vector<std::string> parts = split(item, '|');
        if (parts.size() != 2) {
            return std::nullopt;
        }
        // The constructor receives the rule identifier (second part) first and the path second.
        exclusions.emplace_back(parts[1], parts[0]);
    }
    return exclusions;
}

void runGetProcessByMd5(const CommandContext& context) {
    const char* md5 = nullptr;
    if (readRequiredText(context, "--md5", kMd5NotSet, &md5)) {
        // The returned status is dropped because the lookup has already printed its result or
        // error.
        showProcessesByMd5(md5);
    }
}

void runRestoreQuarantineFiles(const CommandContext& context) {
    const char* infoDiscard = nullptr;
    if (readRequiredText(context, "--infodiscard", "Invalid param. --infodiscard param is not set",
                         &infoDiscard)) {
        RestoreFilesFromQuarantineByInfoDiscard(infoDiscard);
    }
}

void runGetFilesByMd5(const CommandContext& context) {
    const char* md5 = nullptr;
    if (readRequiredText(context, "--md5", kMd5NotSet, &md5)) {
        showFilesByMd5(md5);
    }
}

// With --md5 the process is named by its digest (PUID 0); otherwise by --puid alone.
void runKillProcess(const CommandContext& context) {
    const char* md5 = nullptr;
    if (!readText(context, "--md5", &md5)) {
        return;
    }
    // When both --md5 and --puid are given, --md5 wins and the PUID is not read.
    if (md5 != nullptr) {
        KillProcess(md5, 0);
        return;
    }
    const char* puidText = context.value("--puid");
    if (puidText == nullptr) {
        // With neither option present, the refusal names --md5, the same text as the MD5 lookups
        // use.
        refuse(kMd5NotSet);
        return;
    }
    // std::stoull's reading: trailing text ignored, a minus sign wraps.
    const std::optional<unsigned long long> puid = parseLeadingUnsigned(puidText);
    if (!puid) {
        refuseValue("--puid");
        return;
    }
    // The PUID form sends an empty MD5, the reverse of the MD5 form's PUID 0.
    KillProcess("", *puid);
}

void runMoveFileToQuarantine(const CommandContext& context) {
    const char* md5 = nullptr;
    const char* path = nullptr;
    // Each readText refuses a bad value itself, so a false result only needs to stop here.
    if (!readText(context, "--md5", &md5) || !readText(context, "--path", &path)) {
        return;
    }
    if (md5 == nullptr && path == nullptr) {
        refuse("Invalid param. --md5 or --path param is not set");
        return;
    }
    // An absent option is sent as the empty string, so the kit always receives two strings.
    MoveFileToQuarantine(md5 != nullptr ? md5 : "", path != nullptr ? path : "");
}

void runUnlockRdp(const CommandContext&) { unlockRemoteDesktop(); }

void runUpdateProductAdiag(const CommandContext&) { updateProductAdiag(); }

void runXdr(const CommandContext& context) {
    // --get is checked first, so "--get --set" only shows the status.
    if (context.has("--get")) {
        showXdrStatus();
        return;
    }
    if (!context.has("--set")) {
        refuse(kInvalidInputParams);
        return;
    }
    bool on = false;
    // getOptionBool reads the word after --set. Any status other than success or element-not-found
    // counts as an unreadable value.
    switch (getOptionBool(context.begin, context.end, "--set", &on)) {
        case status::kSuccess:
            changeXdrStatus(on);
            break;
        case status::kElementNotFound:  // --set is the last word
            refuse(kInvalidInputParams);
            break;
        default:
            refuse("Invalid value for debugtraces params.");
            break;
    }
}

// A list value cut at '|'; absent gives the empty list.
bool readList(const CommandContext& context, const char* option, std::vector<std::string>* list) {
    const char* value = nullptr;
    if (!readText(context, option, &value)) {
        return false;
    }
    *list = value != nullptr ? split(value, '|') : std::vector<std::string>();
    return true;
}

// The action word must be present and match exactly, so "turn_on" is refused. It is checked before
// any other option is read.
void runIsolate(const CommandContext& context) {
    const char* action = context.value("--action");
    if (action == nullptr) {
        refuse(kInvalidParams);
        return;
    }
    // Copied so the comparisons below are string comparisons, not pointer comparisons.
    const std::string actionWord = action;
    if (actionWord != "TURN_ON" && actionWord != "TURN_OFF") {
        refuseValue("--action");
        return;
    }
    const char* message = nullptr;
    const char* programs = nullptr;
    if (!readText(context, "--userMsg", &message) ||
        !readText(context, "--programExcl", &programs)) {
        return;
    }
    std::vector<ProgramExclusion> programExclusions;
    // A missing --programExcl means no program exclusions. A present but malformed one ends the
    // command.
    if (programs != nullptr) {
        std::optional<std::vector<ProgramExclusion>> parsed = parseProgramExclusions(programs);
        if (!parsed) {
            refuseValue("--programExcl");
            return;
        }
        programExclusions = std::move(*parsed);
    }
    std::vector<std::string> ownInclusions;
    std::vector<std::string> thirdExclusions;
    if (!readList(context, "--ownExcl", &ownInclusions) ||
        !readList(context, "--thirdExcl", &thirdExclusions)) {
        return;
    }
    // TURN_ON becomes true and TURN_OFF false. A missing user message is sent as the empty string.
    doIsolateOperation(actionWord == "TURN_ON", message != nullptr ? message : "",
                       programExclusions, ownInclusions, thirdExclusions);
}

// Only the exact uppercase words are accepted. Anything else gives nullopt, which the caller
// refuses.
std::optional<ConnectionDirection> readDirection(const std::string& word) {
    if (word == "INCOMING") {
        return kDirectionIncoming;
    }
    if (word == "OUTGOING") {
        return kDirectionOutgoing;
    }
    return std::nullopt;
}

// Same exact-match rule as readDirection: "ipv4" is refused.
std::optional<ConnectionAddressType> readAddressType(const std::string& word) {
    if (word == "IPV4") {
        return kAddressIpv4;
    }
    if (word == "IPV6") {
        return kAddressIpv6;
    }
    return std::nullopt;
}

void runGetProcessByNetworkConnection(const CommandContext& context) {
    const char* localAddress = context.value("--localIP");
    const char* remoteAddress = context.value("--remoteIP");
    const char* direction = context.value("--direction");
    const char* addressType = context.value("--addressType");
    const char* localPort = context.value("--localPort");
    const char* remotePort = context.value("--remotePort");
    const char* time = context.value("--opTimestamp");
    // Only when all seven options are absent does the generic message appear. Otherwise, direction
    // and address type are checked in that order, each with its own message.
    if (!localAddress && !remoteAddress && !direction && !addressType && !localPort &&
        !remotePort && !time) {
        refuse(kInvalidParams);
        return;
    }
    if (direction == nullptr) {
        refuse("Invalid param. --direction param is not set");
        return;
    }
    const std::optional<ConnectionDirection> directionValue = readDirection(direction);
    if (!directionValue) {
        refuseValue("--direction");
        return;
    }
    if (addressType == nullptr) {
        refuse("Invalid param. --addressType param is not set");
        return;
    }
    const std::optional<ConnectionAddressType> addressTypeValue = readAddressType(addressType);
    if (!addressTypeValue) {
        refuseValue("--addressType");
        return;
    }
    // std::stoi for the ports (trailing text ignored, the int range), std::stoull for the time.
    const std::optional<std::int32_t> localPortValue = parseLeadingNumber<std::int32_t>(localPort);
    const std::optional<std::int32_t> remotePortValue =
        parseLeadingNumber<std::int32_t>(remotePort);
    const std::optional<unsigned long long> timeValue = parseLeadingUnsigned(time);
    // Both addresses must be present and valid UTF-8. Unlike the other text options, they are not
    // read through readText.
    const bool addressesUsable = localAddress != nullptr && remoteAddress != nullptr &&
                                 isValidUtf8(localAddress) && isValidUtf8(remoteAddress);
    // A bad address, port or timestamp all produce the same combined message, so the text does not
    // say which one failed.
    if (!addressesUsable || !localPortValue || !remotePortValue || !timeValue) {
        refuse(kConnectionParsingError);
        return;
    }
    showProcessByNetworkConnection(localAddress, remoteAddress, *directionValue, *addressTypeValue,
                                   *localPortValue, *remotePortValue, *timeValue);
}

// Tested in this order; the first present one decides, and a refused one ends the family.
const std::vector<SubCommand> kActionsSubCommands = {
    {"--getprocessbymd5", false, &runGetProcessByMd5},
    {"--restorequarantinefiles", false, &runRestoreQuarantineFiles},
    {"--getfilesbymd5", false, &runGetFilesByMd5},
    {"--killprocess", false, &runKillProcess},
    {"--movefiletoquarantine", false, &runMoveFileToQuarantine},
    {"--unlockRDP", false, &runUnlockRdp},
    {"--updateproductadiag", false, &runUpdateProductAdiag},
    {"--enabled", false, &runXdr},
    {"--isolate", false, &runIsolate},
    {"--getprocessbynetworkconnection", false, &runGetProcessByNetworkConnection},
};

}  // namespace

// The kit fills records through the reference captured by the lambda, and the records are printed
// only when the call succeeds.
ToolStatusCode showProcessesByMd5(const std::string& md5) {
    std::vector<ProcessRecord> records;
    const ToolStatusCode code =
        callKitChecked([&] { return getProcessByMD5(*getKitHandle(), md5, records); });
    return printProcessLookup(code, records, "Cannot get process by md5.");
}

ToolStatusCode showFilesByMd5(const std::string& md5) {
    std::vector<std::string> paths;
    const ToolStatusCode code =
        callKitChecked([&] { return getFilesByMD5(*getKitHandle(), md5, paths); });
    if (code != status::kSuccess) {
        printError(code, "Cannot get files by md5.", 0);
        return code;
    }
    // Each path becomes an object with a single PATH key. An empty result prints "[]".
    nlohmann::json document = nlohmann::json::array();
    for (const std::string& path : paths) {
        document.push_back({{"PATH", path}});
    }
    printJson(document);
    return code;
}

ToolStatusCode showProcessByNetworkConnection(const std::string& localAddress,
                                              const std::string& remoteAddress,
                                              ConnectionDirection direction,
                                              ConnectionAddressType addressType,
                                              std::int32_t localPort, std::int32_t remotePort,
                                              std::uint64_t operationTime) {
    std::vector<ProcessRecord> records;
    // The agent reads the ports as unsigned and the time as signed: the bits go as they are.
    const ToolStatusCode code = callKitChecked([&] {
        // For example, with a 32-bit unsigned, a port of -1 arrives as 4294967295. A time above
        // the int64 maximum arrives negative.
        return getProcessByNetworkConnection(
            *getKitHandle(), localAddress, remoteAddress, static_cast<unsigned>(direction),
            static_cast<unsigned>(addressType), static_cast<unsigned>(localPort),
            static_cast<unsigned>(remotePort), static_cast<std::int64_t>(operationTime), records);
    });
    return printProcessLookup(code, records, "Cannot get process by network connection data.");
}

ToolStatusCode KillProcess(const std::string& md5, std::uint64_t puid) {
    TRACE_LOG(DEBUG, "ENTER with md5 '%s' and PUID %" PRIu64, md5.c_str(), puid);
    // printActionOutcome prints the outcome of the kit call, using the given text on failure, and
    // returns the code.
    return printActionOutcome(
        callKitChecked([&] { return killProcess(*getKitHandle(), md5, puid); }),
        "Cannot kill process");
}

ToolStatusCode MoveFileToQuarantine(const std::string& md5, const std::string& path) {
    TRACE_LOG(DEBUG, "ENTER with md5 '%s' and Path '%s'", md5.c_str(), path.c_str());
    // Filled by the kit and printed as INFODISCARD. This is the value that
    // --restorequarantinefiles takes through --infodiscard.
    std::string infoDiscard;
    const ToolStatusCode code = callKitChecked(
        [&] { return moveFileToQuarantine(*getKitHandle(), md5, path, infoDiscard); });
    if (code != status::kSuccess) {
        printError(code, "Cannot move file to quarantine", 0);
        return code;
    }
    printJson({{"INFODISCARD", infoDiscard}});
    return code;
}

ToolStatusCode RestoreFilesFromQuarantineByInfoDiscard(const std::string& infoDiscard) {
    TRACE_LOG(DEBUG, "ENTER with strInfoDiscard '%s'", infoDiscard.c_str());
    return printActionOutcome(
        callKitChecked(
            [&] { return restoreQuaratineFileByInfoDiscard(*getKitHandle(), infoDiscard); }),
        "Cannot restore quarantine files by infodiscard");
}

ToolStatusCode unlockRemoteDesktop() {
    return printActionOutcome(callKitChecked([] { return unlockRDP(*getKitHandle()); }),
                              "Error unlocking RDP");
}

ToolStatusCode updateProductAdiag() {
    return printActionOutcome(
        callKitChecked([] { return updateProductDiagnostic(*getKitHandle()); }),
        "Error updating product autodiagnostic");
}

ToolStatusCode showXdrStatus() {
    TRACE_LOG(DEBUG, "ENTER");
    bool on = false;
    // The kit writes the status into on through the captured reference. The JSON RESULT holds it
    // as a boolean.
    const ToolStatusCode code = callKitChecked([&] { return getXDRStatus(*getKitHandle(), on); });
    if (code != status::kSuccess) {
        printError(code, "Cannot get xdr status", 0);
    } else {
        printJson({{"RESULT", on}});
    }
    TRACE_LOG(DEBUG, "EXIT");
    return code;
}

ToolStatusCode changeXdrStatus(bool on) {
    // The bool is traced as 1 or 0 so that it matches %d.
    TRACE_LOG(DEBUG, "ENTER with value '%d'", on ? 1 : 0);
    return printActionOutcome(callKitChecked([&] { return setXDRStatus(*getKitHandle(), on); }),
                              "Cannot set XDR status");
}

ToolStatusCode doIsolateOperation(bool turnOn, const std::string& userMessage,
                                  const std::vector<ProgramExclusion>& programExclusions,
                                  const std::vector<std::string>& ownInclusions,
                                  const std::vector<std::string>& thirdExclusions) {
    return printActionOutcome(callKitChecked([&] {
                                  // The vectors are passed by reference to the kit call. Neither
                                  // is copied here.
                                  return IsolateComputer(*getKitHandle(), turnOn, userMessage,
                                                         programExclusions, ownInclusions,
                                                         thirdExclusions);
                              }),
                              "Cannot doing isolate operation");
}

void runActions(const CommandContext& context) {
    // Every sub-command in this family is dispatched through the table, which is checked in its
    // listed order.
    runSubCommand(context, kFamily, kActionsSubCommands, RefusedSubCommand::kNotAllowed,
                  "Invalid param.");
}

}  // namespace qx
