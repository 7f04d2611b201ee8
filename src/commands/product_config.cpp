#include "commands/product_config.h"

#include <cstring>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/handlers.h"
#include "commands/sub_command_gate.h"
#include "kit/kit_accessors.h"
#include "kit/kit_handle.h"
#include "kit/kit_request.h"
#include "kit/product_identity.h"
#include "logging/trace_log.h"
#include "support/output/result_printer.h"
#include "support/text/number_conversion.h"
#include "support/text/utf8.h"

QX_TRACE_AREA("KVELQXTOOLS_AREA_PRODUCT");

namespace qx {

namespace product {

namespace {

constexpr const char* kGetFailed = "Cannot get value.";
constexpr const char* kSetFailed = "Error setting value";

// A malformed answer the JSON library refuses counts as a parsing error.
template <typename Call>
int callKitWrapper(Call call) {
    try {
        return call(*getKitHandle());
    } catch (const nlohmann::json::exception& error) {
        TRACE_LOG(ERROR, "Invalid answer from the agent: %s", error.what());
        return kKitParsingError;
    }
}

template <typename Value>
ToolStatusCode printValue(int kitCode, const Value& value) {
    const ToolStatusCode code = convertKitErrorCode(static_cast<std::uint32_t>(kitCode));
    if (code != status::kSuccess) {
        printError(code, kGetFailed, 0);
    } else {
        printJson({{"RESULT_VALUE", value}});
    }
    return code;
}

ToolStatusCode printSetResult(int kitCode) {
    const ToolStatusCode code = convertKitErrorCode(static_cast<std::uint32_t>(kitCode));
    if (code != status::kSuccess) {
        printError(code, kSetFailed, 0);
    } else {
        printResultOk();
    }
    return code;
}

// The custom identifier's records carry the names of the agent values they handle.
ToolStatusCode getCustomID() {
    TRACE_LOG(DEBUG, "ENTER");
    std::uint32_t customId = 0;
    const int rc = callKitWrapper([&](KitHandle& kit) { return qx::getCustomID(kit, customId); });
    const ToolStatusCode code = printValue(rc, customId);
    TRACE_LOG(DEBUG, "EXIT");
    return code;
}

ToolStatusCode setCustomID(std::uint32_t customId) {
    TRACE_LOG(DEBUG, "ENTER with %d", static_cast<int>(customId));
    const ToolStatusCode code = printSetResult(qx::setCustomID(*getKitHandle(), customId));
    TRACE_LOG(DEBUG, "EXIT");
    return code;
}

}  // namespace

ToolStatusCode getMasterID() {
    TRACE_LOG(DEBUG, "ENTER");
    int masterId = 0;
    const int rc =
        callKitWrapper([&](KitHandle& kit) { return getProductMasterId(kit, &masterId); });
    const ToolStatusCode code = printValue(rc, static_cast<std::uint32_t>(masterId));
    TRACE_LOG(DEBUG, "EXIT");
    return code;
}

ToolStatusCode setMasterID(std::int32_t masterId) {
    TRACE_LOG(DEBUG, "ENTER");
    const ToolStatusCode code =
        printSetResult(setProductMasterId(*getKitHandle(), static_cast<std::uint32_t>(masterId)));
    TRACE_LOG(DEBUG, "EXIT");
    return code;
}

ToolStatusCode getWelcomeUrlEnabled() {
    TRACE_LOG(DEBUG, "ENTER");
    bool enabled = false;
    const int rc =
        callKitWrapper([&](KitHandle& kit) { return getProductWelcomeUrlEnabled(kit, &enabled); });
    const ToolStatusCode code = printValue(rc, enabled);
    TRACE_LOG(DEBUG, "EXIT");
    return code;
}

ToolStatusCode setWelcomeUrlEnabled(bool enabled) {
    TRACE_LOG(DEBUG, "ENTER with %d", enabled ? 1 : 0);
    const ToolStatusCode code =
        printSetResult(setProductWelcomeUrlEnabled(*getKitHandle(), enabled));
    TRACE_LOG(DEBUG, "EXIT");
    return code;
}

ToolStatusCode showCustomID() { return getCustomID(); }

ToolStatusCode changeCustomID(std::uint32_t customId) { return setCustomID(customId); }

namespace {

// One configuration value: its getter and its setter taking the --set word.
template <ToolStatusCode (*Get)(), void (*Set)(const char* word)>
void runValue(const CommandContext& context) {
    if (context.has("--get")) {
        Get();
        return;
    }
    const char* word = context.has("--set") ? context.value("--set") : nullptr;
    if (word == nullptr || !isValidUtf8(word)) {
        printError(status::kInvalidParameters, kInvalidInputParams, 0);
        return;
    }
    Set(word);
}

// Numbers are read the strtol way and never refused: no digit gives 0, and the low 32 bits
// of the value are kept.
void setMasterIdWord(const char* word) {
    setMasterID(narrowWrapping<std::int32_t>(leadingIntegerOrZero(word)));
}

void setCustomIdWord(const char* word) {
    changeCustomID(narrowWrapping<std::uint32_t>(leadingIntegerOrZero(word)));
}

void setWelcomeUrlWord(const char* word) {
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
    runSubCommand(context, "--productcfg", product::kProductConfigSubCommands,
                  RefusedSubCommand::kSkip);
}

}  // namespace qx
