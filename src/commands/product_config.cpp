/*
 * Implements --productcfg. runProductConfig hands the context to runSubCommand with a table of
 * three sub-options, each bound to runValue with a getter and a word parser. runValue calls the
 * getter on --get; otherwise it reads the --set word and passes it to a parser, which converts it
 * and calls the setter. Each getter and setter makes one kit call through callKitChecked and
 * prints through printValue or printActionOutcome. Each returns the status it printed.
 */
#include "commands/product_config.h"

#include <cstring>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/handlers.h"
#include "commands/kit_outcome.h"
#include "commands/option_values.h"
#include "commands/sub_command_gate.h"
#include "kit/kit_accessors.h"
#include "kit/kit_handle.h"
#include "kit/product_identity.h"
#include "logging/trace_log.h"
#include "support/output/result_printer.h"
#include "support/text/number_conversion.h"

QX_TRACE_AREA("KVELQXTOOLS_AREA_PRODUCT");

namespace qx {

namespace product {

namespace {

constexpr const char* kGetFailed = "Cannot get value.";
constexpr const char* kSetFailed = "Error setting value";

template <typename Value>
ToolStatusCode printValue(ToolStatusCode code, const Value& value) {
    // Wraps the value as {"RESULT_VALUE": value}; on failure only the error object with kGetFailed
    // is printed and the value is ignored.
    return printDocumentOutcome(code, kGetFailed, {{"RESULT_VALUE", value}});
}

}  // namespace

ToolStatusCode getMasterID() {
    TRACE_LOG(DEBUG, "ENTER");
    int masterId = 0;
    const ToolStatusCode outcome =
        callKitChecked([&] { return getProductMasterId(*getKitHandle(), &masterId); });
    // The signed value is printed as its unsigned 32 bits, so -1 prints as 4294967295.
    const ToolStatusCode code = printValue(outcome, static_cast<std::uint32_t>(masterId));
    TRACE_LOG(DEBUG, "EXIT");
    return code;
}

ToolStatusCode setMasterID(std::int32_t masterId) {
    TRACE_LOG(DEBUG, "ENTER");
    // The kit receives the same 32 bits as unsigned, so a masterId of -1 is sent as 4294967295.
    const auto masterBits = static_cast<std::uint32_t>(masterId);
    const ToolStatusCode code = printActionOutcome(
        callKitChecked([&] { return setProductMasterId(*getKitHandle(), masterBits); }),
        kSetFailed);
    TRACE_LOG(DEBUG, "EXIT");
    return code;
}

ToolStatusCode getWelcomeUrlEnabled() {
    TRACE_LOG(DEBUG, "ENTER");
    bool enabled = false;
    const ToolStatusCode outcome =
        callKitChecked([&] { return getProductWelcomeUrlEnabled(*getKitHandle(), &enabled); });
    const ToolStatusCode code = printValue(outcome, enabled);
    TRACE_LOG(DEBUG, "EXIT");
    return code;
}

ToolStatusCode setWelcomeUrlEnabled(bool enabled) {
    TRACE_LOG(DEBUG, "ENTER with %d", enabled ? 1 : 0);
    const ToolStatusCode code = printActionOutcome(
        callKitChecked([&] { return setProductWelcomeUrlEnabled(*getKitHandle(), enabled); }),
        kSetFailed);
    TRACE_LOG(DEBUG, "EXIT");
    return code;
}

// The custom identifier's records carry the names of the agent values they handle.
ToolStatusCode showCustomID() {
    // Logs under the kit function's name rather than showCustomID.
    TRACE_LOG_AS("getCustomID", DEBUG, "ENTER");
    std::uint32_t customId = 0;
    const ToolStatusCode outcome =
        callKitChecked([&] { return getCustomID(*getKitHandle(), customId); });
    const ToolStatusCode code = printValue(outcome, customId);
    TRACE_LOG_AS("getCustomID", DEBUG, "EXIT");
    return code;
}

ToolStatusCode changeCustomID(std::uint32_t customId) {
    TRACE_LOG_AS("setCustomID", DEBUG, "ENTER with %d", static_cast<int>(customId));
    const ToolStatusCode code = printActionOutcome(
        callKitChecked([&] { return setCustomID(*getKitHandle(), customId); }), kSetFailed);
    TRACE_LOG_AS("setCustomID", DEBUG, "EXIT");
    return code;
}

namespace {

// One configuration value: its getter and its setter taking the --set word.
template <ToolStatusCode (*Get)(), void (*Set)(const char* word)>
void runValue(const CommandContext& context) {
    // --get wins when both --get and --set are given. The getter's returned status is dropped
    // because it has already printed.
    if (context.has("--get")) {
        Get();
        return;
    }
    const char* word = nullptr;
    // The same text serves for both a missing --set word and a non-UTF-8 one.
    if (!readRequiredValue(context, "--set", kInvalidInputParams, kInvalidInputParams, &word)) {
        return;
    }
    Set(word);
}

// Numbers are read the strtol way and never refused: no digit gives 0, and the low 32 bits
// of the value are kept.
void setMasterIdWord(const char* word) {
    // With the strtol-style reading, "12abc" sets 12 and "abc" sets 0.
    setMasterID(narrowWrapping<std::int32_t>(leadingIntegerOrZero(word)));
}

void setCustomIdWord(const char* word) {
    changeCustomID(narrowWrapping<std::uint32_t>(leadingIntegerOrZero(word)));
}

void setWelcomeUrlWord(const char* word) {
    // Only the exact words TRUE and true enable; any other word, such as True or 1, disables.
    setWelcomeUrlEnabled(std::strcmp(word, "TRUE") == 0 || std::strcmp(word, "true") == 0);
}

// A sub-option counts only when a word follows it; a refused one is passed over
// silently, so a family the whitelist refuses ends in "Invalid input params.".
const std::vector<SubCommand> kProductConfigSubCommands = {
    {"--masterid", true, &runValue<getMasterID, setMasterIdWord>},
    {"--welcomeurlenabled", true, &runValue<getWelcomeUrlEnabled, setWelcomeUrlWord>},
    {"--customid", true, &runValue<showCustomID, setCustomIdWord>},
};

}  // namespace

}  // namespace product

void runProductConfig(const CommandContext& context) {
    // The table is matched under the --productcfg family, and kSkip passes over refused
    // sub-options instead of reporting them.
    runSubCommand(context, "--productcfg", product::kProductConfigSubCommands,
                  RefusedSubCommand::kSkip);
}

}  // namespace qx
