// The --urlfiltering family as the dispatcher reads it: which sub-command runs, its options
// and their grammars, and the messages for what it refuses. The operations live in the
// url_filtering_* files by concern.
#include <optional>
#include <string>

#include "commands/handlers.h"
#include "commands/option_values.h"
#include "commands/sub_command_gate.h"
#include "commands/url_filtering_counters.h"
#include "commands/url_filtering_grammar.h"
#include "commands/url_filtering_lists.h"
#include "commands/url_filtering_status.h"
#include "commands/url_filtering_switches.h"
#include "logging/trace_log.h"
#include "support/output/result_printer.h"
#include "support/output/status.h"
#include "support/text/options.h"

// Refused values are logged as the dispatcher's, under its area and name.
QX_TRACE_AREA("KVELQXTOOLS_AREA_QX_TOOLS");

namespace qx {

namespace {

using namespace url_filtering;

constexpr char kInvalidValueForSet[] = "Invalid value for set params.";

void refuse(const char* description) { printError(status::kInvalidParameters, description, 0); }

// The value after `option`, when present and valid UTF-8. Otherwise prints "Invalid input
// params." (missing) or `notUtf8` and gives nothing: the agent's requests only carry UTF-8.
std::optional<std::string> requiredValue(const CommandContext& context, const char* option,
                                         const char* notUtf8 = kInvalidInputParams) {
    const char* value = nullptr;
    if (!readRequiredValue(context, option, kInvalidInputParams, notUtf8, &value)) {
        return std::nullopt;
    }
    return std::string(value);
}

// The word after `option`: exactly true/TRUE/false/FALSE, else the set refusal.
std::optional<bool> requiredBoolean(const CommandContext& context, const char* option) {
    bool flag = false;
    switch (getOptionBool(context.begin, context.end, option, &flag)) {
        case status::kSuccess:
            return flag;
        case status::kElementNotFound:
            refuse(kInvalidInputParams);
            return std::nullopt;
        default:
            refuse(kInvalidValueForSet);
            return std::nullopt;
    }
}

// Each refused piece of a value: logged, then its own error object.
void refusePieces(const std::vector<std::string>& pieces) {
    for (const std::string& piece : pieces) {
        TRACE_LOG_AS("process", ERROR, "Invalid input param: '%s'", piece.c_str());
        refuse(kInvalidInputParams);
    }
}

void runMonitor(const CommandContext& context) {
    if (context.has("--get")) {
        if (context.has("--config")) {
            showUrlFilteringMonitorConfig();
        } else if (context.has("--status")) {
            showUrlFilteringMonitorStatus();
        } else {
            refuse(kInvalidInputParams);
        }
    } else if (context.has("--set") && context.has("--config")) {
        const std::optional<std::string> text =
            requiredValue(context, "--config", kInvalidValueForSet);
        if (!text) {
            return;
        }
        // Every malformed element gets its own message, and then nothing is changed.
        const MonitorStatusValue value = parseMonitorStatus(*text);
        for (std::size_t i = 0; i < value.refused.size(); ++i) {
            refuse(kInvalidValueForSet);
        }
        if (value.refused.empty()) {
            changeMonitor(value.statusByUser);
        }
    } else if (context.has("--set") && context.has("--status")) {
        if (const std::optional<bool> enabled = requiredBoolean(context, "--status")) {
            changeMonitorStatus(*enabled);
        }
    } else {
        refuse(kInvalidInputParams);
    }
}

void runProtection(const CommandContext& context) {
    if (context.has("--get")) {
        showUrlFilteringProtectionStatus();
    } else if (context.has("--set")) {
        if (const std::optional<bool> enabled = requiredBoolean(context, "--set")) {
            changeProtection(*enabled);
        }
    } else {
        refuse(kInvalidInputParams);
    }
}

// --get shows; otherwise --set passes its value to `change`; neither is refused.
template <typename Change>
void runGetOrSet(const CommandContext& context, void (*show)(), Change change) {
    if (context.has("--get")) {
        show();
    } else if (context.has("--set")) {
        if (const std::optional<std::string> text = requiredValue(context, "--set")) {
            change(*text);
        }
    } else {
        refuse(kInvalidInputParams);
    }
}

void runMalwareUrlWhitelist(const CommandContext& context) {
    runGetOrSet(context, showMalwareUrlWhitelist,
                [](const std::string& text) { changeMalwareUrlWhitelist(parseUrlList(text)); });
}

// The monitor lists are shown for every user; a change names its user.
void runMonitorUrlList(const CommandContext& context, void (*show)(),
                       void (*change)(const std::string&, const std::vector<std::string>&)) {
    if (context.has("--get")) {
        show();
    } else if (context.has("--set")) {
        const std::optional<std::string> user = requiredValue(context, "--user");
        if (!user) {
            return;
        }
        if (const std::optional<std::string> urls = requiredValue(context, "--urls")) {
            change(*user, parseUrlList(*urls));
        }
    } else {
        refuse(kInvalidInputParams);
    }
}

void runMonitorUrlWhitelist(const CommandContext& context) {
    runMonitorUrlList(context, showMonitorUrlWhitelist, changeMonitorUrlWhitelist);
}

void runMonitorUrlBlacklist(const CommandContext& context) {
    runMonitorUrlList(context, showMonitorUrlBackList, changeMonitorUrlBlacklist);
}

void runCategoryCounters(const CommandContext& context) {
    if (const std::optional<std::string> user = requiredValue(context, "--user")) {
        showCategoriesCounters(*user);
    }
}

void runMalwareCounters(const CommandContext& context) {
    if (const std::optional<std::string> user = requiredValue(context, "--user")) {
        showMalwareCounters(*user);
    }
}

void runUnconfiguredCategories(const CommandContext& context) {
    runGetOrSet(context, showUnconfiguredCategories, [](const std::string& text) {
        changeUnconfiguredCategories(parseLenientUserFlags(text));
    });
}

// --set replaces the agent's category actions, --modify alone merges into them; any refused
// piece sends nothing.
void runCategoryActions(const CommandContext& context) {
    const bool set = context.has("--set");
    const bool modify = context.has("--modify");
    if (context.has("--get")) {
        showCategoryActions();
        return;
    }
    if (!set && !modify) {
        refuse(kInvalidInputParams);
        return;
    }
    const std::optional<std::string> text = requiredValue(context, set ? "--set" : "--modify");
    if (!text) {
        return;
    }
    const CategoryActionsValue value = parseCategoryActions(*text);
    if (!value.refused.empty()) {
        refusePieces(value.refused);
        return;
    }
    if (set) {
        changeCategoryActions(value.actions);
    } else {
        modifyCategoryActions(value.actions);
    }
}

// Refused keys are reported, and what was read is sent all the same.
void runCategories(const CommandContext& context) {
    runGetOrSet(context, showCategories, [](const std::string& text) {
        const CategoryListsValue value = parseCategoryLists(text);
        refusePieces(value.refused);
        changeCategories(value.malware, value.phishing);
    });
}

// Refused ranges are reported, and the intervals read are sent all the same.
void runDeactivatedIntervals(const CommandContext& context) {
    runGetOrSet(context, showDeactivatedIntervals, [](const std::string& text) {
        const DeactivatedIntervalsValue value = parseDeactivatedIntervals(text);
        refusePieces(value.refused);
        changeDeactivatedIntervals(value.intervals);
    });
}

// In the order the sub-options are tested: the first one present decides.
const std::vector<SubCommand> kUrlFilteringSubCommands = {
    {"--monitor", false, runMonitor},
    {"--protection", false, runProtection},
    {"--malwareurlwhitelist", false, runMalwareUrlWhitelist},
    {"--monitorurlwhitelist", false, runMonitorUrlWhitelist},
    {"--categorycounters", false, runCategoryCounters},
    {"--malwarecounters", false, runMalwareCounters},
    {"--monitorurlblacklist", false, runMonitorUrlBlacklist},
    {"--unconfiguredcategories", false, runUnconfiguredCategories},
    {"--categoryactions", false, runCategoryActions},
    {"--categories", false, runCategories},
    {"--deactivatedintervals", false, runDeactivatedIntervals},
};

}  // namespace

void runUrlFiltering(const CommandContext& context) {
    runSubCommand(context, "--urlfiltering", kUrlFilteringSubCommands,
                  RefusedSubCommand::kNotAllowed);
}

}  // namespace qx
