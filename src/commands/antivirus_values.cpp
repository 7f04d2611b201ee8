#include "commands/antivirus_values.h"

#include <strings.h>

#include <cstdint>
#include <optional>

#include <nlohmann/json.hpp>

#include "commands/antivirus.h"
#include "commands/kit_outcome.h"
#include "kit/antivirus.h"
#include "kit/kit_accessors.h"
#include "kit/kit_handle.h"
#include "logging/trace_log.h"
#include "support/output/result_printer.h"
#include "support/output/status.h"
#include "support/text/number_conversion.h"
#include "support/text/utf8.h"

QX_TRACE_AREA("KVELQXTOOLS_AREA_QX_TOOLS");

namespace qx {

namespace {

enum class WordRule {
    kBoolean,     // "true" or "false" in any mixture of case
    kUnsigned32,  // a leading unsigned decimal number, its low 32 bits kept
};

enum class SetDocument {
    kOk,         // {"RESULT": "OK"}
    kValueSent,  // {"RESULT": the value just sent}
};

// The wrappers seen through JSON values, so that one row type serves booleans and numbers.
using ReadValue = int (*)(KitHandle&, nlohmann::json* value);
using WriteValue = int (*)(KitHandle&, const nlohmann::json& value);

template <typename T, int (*Get)(KitHandle&, T*)>
int readAs(KitHandle& kit, nlohmann::json* value) {
    T read{};  // false, or 0 for the alert time
    const int rc = Get(kit, &read);
    *value = read;
    return rc;
}

template <typename T, int (*Set)(KitHandle&, T)>
int writeAs(KitHandle& kit, const nlohmann::json& value) {
    return Set(kit, value.get<T>());
}

struct AntivirusValue {
    const char* subOption;
    WordRule word;
    ReadValue read;
    const char* readError;
    // Set through a wrapper, with the success document and error description it prints...
    WriteValue write;
    SetDocument setDocument;
    const char* writeError;
    // ...or through a switch that prints its own OK or FAILED.
    void (*change)(bool value);
};

const AntivirusValue kValues[] = {
    {"--asktouser", WordRule::kBoolean, &readAs<bool, getAntivirusCfgAskToUser>,
     "Error on getting ask to user status.", &writeAs<bool, setAntivirusCfgAskToUser>,
     SetDocument::kOk, "Error on setting ask to user status.", nullptr},
    {"--localalerts", WordRule::kBoolean, &readAs<bool, getResidentLocalAlerts>,
     "Error on getting resident local alerts status.", nullptr, SetDocument::kOk, nullptr,
     &changeResidentLocalAlerts},
    {"--onDemandScanCompressedFiles", WordRule::kBoolean,
     &readAs<bool, getAntivirusCfgOnDemandCompressedFiles>,
     "Error on getting on demand scan compressed files.",
     &writeAs<bool, setAntivirusCfgOnDemandCompressedFiles>, SetDocument::kOk,
     "Error on setting on demand scan compressed files.", nullptr},
    {"--residentMwFilterPUIEnabled", WordRule::kBoolean,
     &readAs<bool, getAntivirusCfgResidentPUIFilter>,
     "Error on getting resident malware type filter PUI status.",
     &writeAs<bool, setAntivirusCfgResidentPUIFilter>, SetDocument::kValueSent,
     "Error on setting resident malware type filter PUI status.", nullptr},
    {"--ondemandMwFilterPUIEnabled", WordRule::kBoolean,
     &readAs<bool, getAntivirusCfgOnDemandPUIFilter>,
     "Error on getting on demand malware type filter PUI status.",
     &writeAs<bool, setAntivirusCfgOnDemandPUIFilter>, SetDocument::kValueSent,
     "Error on setting on demand malware type filter PUI status.", nullptr},
    {"--engOnAccessProcessAlertTime", WordRule::kUnsigned32,
     &readAs<unsigned, getAntivirusCfgOnAccessAlertTime>,
     "Error on getting engine agent on access process alert time.",
     &writeAs<unsigned, setAntivirusCfgOnAccessAlertTime>, SetDocument::kValueSent,
     "Error on setting engine agent on access process alert time.", nullptr},
};

// The --set word as the value to send; nullopt when the row's rule refuses it.
std::optional<nlohmann::json> valueOfWord(WordRule rule, const char* word) {
    if (!isValidUtf8(word)) {
        return std::nullopt;
    }
    if (rule == WordRule::kBoolean) {
        // Compared as if lower-cased byte by byte, so "True" and "FALSE" count.
        if (strcasecmp(word, "true") == 0) {
            return nlohmann::json(true);
        }
        if (strcasecmp(word, "false") == 0) {
            return nlohmann::json(false);
        }
        return std::nullopt;
    }
    const std::optional<unsigned long long> number = parseLeadingUnsigned(word);
    if (!number) {
        return std::nullopt;
    }
    // Wrap: the low 32 bits go to the agent (4294967297 sends 1, -1 sends 4294967295).
    return nlohmann::json(static_cast<std::uint32_t>(*number));
}

void getValue(const AntivirusValue& row) {
    TRACE_LOG(DEBUG, "ENTER");
    nlohmann::json value;
    // A malformed answer counts as a missing value: InternalError.
    const ToolStatusCode outcome =
        callKitChecked([&] { return row.read(*getKitHandle(), &value); }, status::kInternalError);
    if (outcome != status::kSuccess) {
        printError(outcome, row.readError, 0);
    } else {
        printJson({{"RESULT", value}});
    }
    TRACE_LOG(DEBUG, "EXIT");
}

void setValue(const AntivirusValue& row, const nlohmann::json& value) {
    if (row.change != nullptr) {
        row.change(value.get<bool>());
        return;
    }
    if (value.is_boolean()) {
        TRACE_LOG(DEBUG, "ENTER with value %s", value.get<bool>() ? "TRUE" : "FALSE");
    } else {
        TRACE_LOG(DEBUG, "ENTER with value %u", value.get<unsigned>());
    }
    const ToolStatusCode outcome =
        convertKitErrorCode(static_cast<std::uint32_t>(row.write(*getKitHandle(), value)));
    if (outcome != status::kSuccess) {
        printError(outcome, row.writeError, 0);
    } else if (row.setDocument == SetDocument::kOk) {
        printResultOk();
    } else {
        printJson({{"RESULT", value}});
    }
    TRACE_LOG(DEBUG, "EXIT");
}

const AntivirusValue* firstPresent(const CommandContext& context) {
    for (const AntivirusValue& row : kValues) {
        if (context.has(row.subOption)) {
            return &row;
        }
    }
    return nullptr;
}

}  // namespace

const std::vector<const char*>& antivirusValueOptions() {
    static const std::vector<const char*> options = [] {
        std::vector<const char*> words;
        for (const AntivirusValue& row : kValues) {
            words.push_back(row.subOption);
        }
        return words;
    }();
    return options;
}

void runAntivirusValue(const CommandContext& context) {
    const AntivirusValue* row = firstPresent(context);
    if (row == nullptr) {  // not reached: the gate runs this for a value sub-option
        printError(status::kInvalidParameters, kNoAntivirusAction, 0);
        return;
    }
    if (context.has("--get")) {
        getValue(*row);
        return;
    }
    if (!context.has("--set")) {
        printError(status::kInvalidParameters, "Parameters are missing", 0);
        return;
    }
    const char* word = context.value("--set");
    if (word == nullptr) {
        printError(status::kInvalidParameters, "A value is expected", 0);
        return;
    }
    const std::optional<nlohmann::json> value = valueOfWord(row->word, word);
    if (!value) {
        printError(status::kInvalidParameters, "Value is invalid", 0);
        return;
    }
    setValue(*row, *value);
}

}  // namespace qx
