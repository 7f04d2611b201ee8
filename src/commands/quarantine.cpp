/*
 * Runs the --quarantine command family against the agent's kit. runQuarantine serves a granted
 * --counters itself and hands everything else to runSubCommand with kQuarantineSubCommands, whose
 * first present entry decides. Listings go through showQuarantine: most are fetched as JSON text
 * by readListing and relayed, while the not-restored listing is built by parsing the full listing
 * and filtering it with notRestoredItems. Element actions check their texts, wrap them with
 * quarantineElement and call the kit in runQuarantineAction. The two automanagement settings share
 * the --get/--set dispatcher settingSetValue; every kit call goes through callKitChecked, whose
 * status code picks between the answer and an error object.
 */
#include "commands/quarantine.h"

#include <list>
#include <optional>
#include <vector>

#include "commands/handlers.h"
#include "commands/kit_outcome.h"
#include "commands/sub_command_gate.h"
#include "kit/kit_accessors.h"
#include "kit/kit_handle.h"
#include "kit/quarantine.h"
#include "kit/reports.h"
#include "logging/trace_log.h"
#include "support/output/json_relay.h"
#include "support/output/result_printer.h"
#include "support/output/status.h"
#include "support/text/number_conversion.h"
#include "support/text/string_utils.h"
#include "support/text/utf8.h"

QX_TRACE_AREA("KVELQXTOOLS_AREA_QX_TOOLS");

namespace qx {

namespace {

constexpr char kFamily[] = "--quarantine";
constexpr char kListingFailed[] = "Cannot get quarantine data.";
constexpr char kActionFailed[] = "Error on doing quarantine action.";
constexpr char kEnabledFailed[] = "Error on setting bla automanagement enabled.";
constexpr char kDelayDaysFailed[] = "Error on setting bla automanagement delay days.";
constexpr char kValueInvalid[] = "Value is invalid";

// A setting's getter: {"RESULT": value} or the setting's error object.
template <typename T>
void printSettingValue(int (*get)(KitHandle&, T*), const char* failureText) {
    TRACE_LOG(DEBUG, "ENTER");
    // Value-initialised so the getter starts from false or 0; the value is printed only when the
    // kit call succeeded.
    T value{};
    const ToolStatusCode code = callKitChecked([&] { return get(*getKitHandle(), &value); });
    if (code != status::kSuccess) {
        printError(code, failureText, 0);
    } else {
        printJson({{"RESULT", value}});
    }
    TRACE_LOG(DEBUG, "EXIT");
}

// Listings 4 and 8 need an identifier to send.
bool checkInfoDiscard(const std::string& infoDiscard) {
    // An empty identifier and a non-UTF-8 one each leave their own trace record, and both make the
    // caller return kInvalidParameters without calling the kit.
    if (infoDiscard.empty()) {
        TRACE_LOG(ERROR, "The infodiscard is empty");
        return false;
    }
    if (!isValidUtf8(infoDiscard)) {
        TRACE_LOG(ERROR, "The infodiscard is not valid UTF-8");
        return false;
    }
    return true;
}

// The listings printed whole: the answer is kept as checked text and relayed.
ToolStatusCode readListing(QuarantineFilterType filter, const std::string& infoDiscard,
                           JsonText& result) {
    KitHandle& kit = *getKitHandle();
    // Each case returns the status of its own kit call. kNotRestored breaks out to the final
    // kInvalidParameters because showQuarantine handles it before calling here.
    switch (filter) {
        case QuarantineFilterType::kAll:
            return callKitChecked([&] { return getAllQuarantine(kit, &result); });
        case QuarantineFilterType::kNotRestored:
            break;  // picked out of a parsed answer by showQuarantine
        case QuarantineFilterType::kRestored:
            return callKitChecked([&] { return getAllRestoredItemsOfQuarantine(kit, &result); });
        case QuarantineFilterType::kItem:
            if (!checkInfoDiscard(infoDiscard)) {
                return status::kInvalidParameters;
            }
            TRACE_LOG(DEBUG, "Show infodiscard item: %s", infoDiscard.c_str());
            // Reached only after checkInfoDiscard passed, so the request never carries an empty or
            // non-UTF-8 identifier.
            return callKitChecked([&] { return getDataInfoDiscard(kit, infoDiscard, &result); });
        case QuarantineFilterType::kFiles:
            return callKitChecked([&] { return getQuarantineFiles(kit, &result); });
        case QuarantineFilterType::kRemoveExclusions:
            return callKitChecked([&] { return removeQuarantineExclusions(kit, &result); });
        case QuarantineFilterType::kExclusions:
            return callKitChecked([&] { return getQuarantineExclusions(kit, &result); });
        case QuarantineFilterType::kRestoredItem:
            if (!checkInfoDiscard(infoDiscard)) {
                return status::kInvalidParameters;
            }
            return callKitChecked([&] {
                // The identifier is sent as a one-element list, so this listing writes a setting
                // as well as returning the agent's answer.
                return setExclusionInfoDiscardList(kit, std::list<std::string>{infoDiscard},
                                                   &result);
            });
    }
    // Reached for kNotRestored and for any filter value outside the enum, such as one cast from a
    // number other than 1 to 8.
    return status::kInvalidParameters;
}

// --set of the enabled flag: any mixture of case of "true" or "false".
std::optional<bool> readEnabledWord(const std::string& text) {
    // Lowercasing first lets "TRUE" and "False" match, while "1", "yes" or an empty value give no
    // result and are refused by the caller.
    const std::string word = toLowerAscii(text);
    if (word == "true") {
        return true;
    }
    if (word == "false") {
        return false;
    }
    return std::nullopt;
}

// The --get / --set choice of both settings: --get wins; --set needs a value. Returns the
// value of --set, or null after printing the refusal (or when --get was handled).
const char* settingSetValue(const CommandContext& context, void (*get)()) {
    // --get is tested first, so "--get --set 5" only prints the current value and ignores the
    // --set.
    if (context.has("--get")) {
        get();
        return nullptr;
    }
    if (!context.has("--set")) {
        printError(status::kInvalidParameters, "Parameters are missing", 0);
        return nullptr;
    }
    const char* value = context.value("--set");
    // --set given as the last word has no value. The refusal is printed here, and the null return
    // makes the caller stop without printing a second error.
    if (value == nullptr) {
        printError(status::kInvalidParameters, "A value is expected", 0);
    }
    return value;
}

void runBlaAutoManagementEnabled(const CommandContext& context) {
    // The getter is passed so that --get on this setting prints {"RESULT": true|false}.
    const char* value = settingSetValue(context, &getBlaCfgMwAutoManagementEnabled);
    if (value == nullptr) {
        return;
    }
    const std::optional<bool> enabled = readEnabledWord(value);
    if (!enabled) {
        printError(status::kInvalidParameters, kValueInvalid, 0);
        return;
    }
    setBlaCfgMwAutoManagementEnabled(*enabled);
}

void runBlaAutoManagementDelayDays(const CommandContext& context) {
    const char* value = settingSetValue(context, &getBlaCfgMwAutoManagementDelayDays);
    if (value == nullptr) {
        return;
    }
    // std::stoul's reading: trailing text ignored, a minus sign wraps.
    const std::optional<unsigned long long> days = parseLeadingUnsigned(value);
    if (!days) {
        printError(status::kInvalidParameters, kValueInvalid, 0);
        return;
    }
    // The parsed 64-bit value passes through long long before it is narrowed to the 32-bit type
    // the kit setter takes.
    setBlaCfgMwAutoManagementDelayDays(
        narrowWrapping<std::uint32_t>(static_cast<long long>(*days)));
}

// The element actions send only what they name; a text that is not UTF-8 is refused.
void runElementAction(const CommandContext& context, QuarantineActionType action, bool withFuid,
                      bool withInfoDiscard) {
    // Only the options an action names are read. For example, --removeElement never reads --qid,
    // so its element carries only "FUID", and quarantineElement leaves out any empty text.
    const std::string fuid = withFuid ? context.valueText("--fuid") : "";
    const std::string infoDiscard = withInfoDiscard ? context.valueText("--qid") : "";
    if (!isValidUtf8(fuid) || !isValidUtf8(infoDiscard)) {
        printError(status::kInvalidParameters, kValueInvalid, 0);
        return;
    }
    runQuarantineAction(action, fuid, infoDiscard);
}

template <QuarantineFilterType filter>
void runListing(const CommandContext& context) {
    // --qid is read for every listing, but only kItem and kRestoredItem make readListing use it.
    showQuarantine(filter, context.valueText("--qid"));
}

// Tested in this order; the first present one decides.
const std::vector<SubCommand> kQuarantineSubCommands = {
    {"--removeBlockedElements", false,
     [](const CommandContext& c) {
         // No element texts are read, because the kit call for this action takes no element.
         runElementAction(c, QuarantineActionType::kRemoveBlockedElements, false, false);
     }},
    {"--removeElement", false,
     [](const CommandContext& c) {
         runElementAction(c, QuarantineActionType::kRemoveElement, true, false);
     }},
    {"--unblockElement", false,
     [](const CommandContext& c) {
         runElementAction(c, QuarantineActionType::kUnblockElement, true, true);
     }},
    {"--reblockElement", false,
     [](const CommandContext& c) {
         runElementAction(c, QuarantineActionType::kReblockElement, true, false);
     }},
    {"--blaAutomanagementEnabled", false, &runBlaAutoManagementEnabled},
    {"--blaAutomanagementDelayDays", false, &runBlaAutoManagementDelayDays},
    {"--all", false, &runListing<QuarantineFilterType::kAll>},
    {"--notrestored", false, &runListing<QuarantineFilterType::kNotRestored>},
    {"--restored", false, &runListing<QuarantineFilterType::kRestored>},
    {"--item", false, &runListing<QuarantineFilterType::kItem>},
    {"--files", false, &runListing<QuarantineFilterType::kFiles>},
    {"--exclusions", false, &runListing<QuarantineFilterType::kExclusions>},
    {"--removeexclusions", false, &runListing<QuarantineFilterType::kRemoveExclusions>},
    {"--restoreditem", false, &runListing<QuarantineFilterType::kRestoredItem>},
};

}  // namespace

// Items that are not objects, and objects without "RESTORED", are kept. For example,
// [{"RESTORED":true},{"RESTORED":false},{"ID":1},5] gives [{"RESTORED":false},{"ID":1},5].
nlohmann::json notRestoredItems(const nlohmann::json& items) {
    nlohmann::json result = nlohmann::json::array();
    for (const nlohmann::json& item : items) {
        if (item.is_object()) {
            const auto restored = item.find("RESTORED");
            // get<bool>() is reached only for a non-null "RESTORED", so a number or string there
            // raises the library's type error instead of being treated as false.
            if (restored != item.end() && (restored->is_null() || restored->get<bool>())) {
                continue;
            }
        }
        result.push_back(item);
    }
    return result;
}

nlohmann::json quarantineElement(const std::string& fuid, const std::string& infoDiscard) {
    // A default-constructed json is null and becomes an object only when the first key is
    // assigned, which is why both texts empty give null.
    nlohmann::json element;
    if (!fuid.empty()) {
        element["FUID"] = fuid;
    }
    if (!infoDiscard.empty()) {
        element["INFODISCARD"] = infoDiscard;
    }
    return element;
}

void showCounters() {
    TRACE_LOG(DEBUG, "ENTER");
    nlohmann::json counters;
    const ToolStatusCode code =
        callKitChecked([&] { return getQuarantineCounters(*getKitHandle(), &counters); });
    if (code != status::kSuccess) {
        printError(code, "Cannot get quarantine counters.", 0);
    } else {
        printJson(counters);
    }
    TRACE_LOG(DEBUG, "EXIT");
}

void showQuarantine(QuarantineFilterType filter, const std::string& infoDiscard) {
    TRACE_LOG(DEBUG, "ENTER with filter %u and infodiscard '%s'", static_cast<unsigned>(filter),
              infoDiscard.c_str());
    // This listing is filtered locally rather than fetched through readListing.
    if (filter == QuarantineFilterType::kNotRestored) {
        nlohmann::json result;
        const ToolStatusCode code = callKitChecked([&] {
            nlohmann::json items;
            const int rc = getAllQuarantine(*getKitHandle(), &items);
            if (rc == 0) {
                // result is filled only when the kit returned 0, so on failure
                // printDocumentOutcome receives the null document together with the failing code.
                result = notRestoredItems(items);
            }
            return rc;
        });
        printDocumentOutcome(code, kListingFailed, result);
        TRACE_LOG(DEBUG, "EXIT");
        return;
    }
    JsonText result;
    // Any filter other than kNotRestored ends here, including kItem and kRestoredItem with an
    // invalid identifier, which print kListingFailed with kInvalidParameters.
    const ToolStatusCode code = readListing(filter, infoDiscard, result);
    if (code != status::kSuccess) {
        printError(code, kListingFailed, 0);
    } else {
        printJson(result);
    }
    TRACE_LOG(DEBUG, "EXIT");
}

void runQuarantineAction(QuarantineActionType action, const std::string& fuid,
                         const std::string& infoDiscard) {
    TRACE_LOG(DEBUG, "ENTER with action %u, fuid '%s' and infodiscard '%s'",
              static_cast<unsigned>(action), fuid.c_str(), infoDiscard.c_str());
    KitHandle& kit = *getKitHandle();
    // Built before the switch even for kRemoveBlockedElements, which does not send it.
    const nlohmann::json element = quarantineElement(fuid, infoDiscard);
    const ToolStatusCode code = callKitChecked([&] {
        switch (action) {
            case QuarantineActionType::kRemoveBlockedElements:
                return removeBlockedElements(kit);
            case QuarantineActionType::kRemoveElement:
                return removeQuarantineElement(kit, element);
            case QuarantineActionType::kUnblockElement:
                return unblockQuarantineElement(kit, element);
            case QuarantineActionType::kReblockElement:
                return reblockQuarantineElement(kit, element);
        }
        // Only an action value outside the enum gets here. The cast keeps the lambda's return type
        // int, matching the kit calls above.
        return static_cast<int>(status::kInvalidParameters);
    });
    printActionOutcome(code, kActionFailed);
    TRACE_LOG(DEBUG, "EXIT");
}

void getBlaCfgMwAutoManagementEnabled() {
    // Instantiates printSettingValue with bool, so the printed RESULT is a JSON boolean.
    printSettingValue<bool>(&getAntivirusCfgBlaAutoManagementEnabled, kEnabledFailed);
}

void setBlaCfgMwAutoManagementEnabled(bool enabled) {
    TRACE_LOG(DEBUG, "ENTER with value %d", enabled ? 1 : 0);
    printActionOutcome(callKitChecked([&] {
                           return setAntivirusCfgBlaAutoManagementEnabled(*getKitHandle(), enabled);
                       }),
                       kEnabledFailed);
    TRACE_LOG(DEBUG, "EXIT");
}

void getBlaCfgMwAutoManagementDelayDays() {
    // Instantiates printSettingValue with unsigned, so the printed RESULT is a JSON number.
    printSettingValue<unsigned>(&getAntivirusCfgBlaAutoManagementDelayDays, kDelayDaysFailed);
}

void setBlaCfgMwAutoManagementDelayDays(std::uint32_t days) {
    TRACE_LOG(DEBUG, "ENTER with value %u", days);
    printActionOutcome(callKitChecked([&] {
                           return setAntivirusCfgBlaAutoManagementDelayDays(*getKitHandle(), days);
                       }),
                       kDelayDaysFailed);
    TRACE_LOG(DEBUG, "EXIT");
}

void runQuarantine(const CommandContext& context) {
    // A refused --counters is passed over silently, unlike every other sub-command.
    if (context.has("--counters") && context.isGranted(kFamily, "--counters")) {
        showCounters();
        return;
    }
    // A present but refused --counters falls through to here. --counters has no entry in the
    // table, so the sub-command table alone decides what runs or is refused.
    runSubCommand(context, kFamily, kQuarantineSubCommands, RefusedSubCommand::kNotAllowed);
}

}  // namespace qx
