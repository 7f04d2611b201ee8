/*
 * Expands "$(name)" references to values of a JSON configuration document, and "$CONFILE(name)"
 * references to values from a deploy configuration file. It also reads and writes per-service
 * environment entries under ProtectionSettings, WatchdogService, Services. expandVariables runs
 * two passes of expandPass, which finds the leftmost well-formed reference by hand, looks up its
 * value and replaces every copy of it. Both passes share one budget of replacements, and
 * kMaxExpandedLength bounds how far the text may grow. The environment functions pick services
 * through forEachMatchingService, which matches a text inside each service's "Path".
 */
#include "support/files/config_expansion.h"

#include "support/files/json_config_file.h"

namespace qx {

namespace {

constexpr char kDocumentOpener[] = "$(";
constexpr char kDeployOpener[] = "$CONFILE(";

struct Reference {
    std::string whole;  // "$(name)" or "$CONFILE(name)"
    std::string name;
};

bool isNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ',' ||
           c == '_' || c == '.' || c == '-';
}

// The leftmost opener + [a-zA-Z0-9,_.-]+ + ")". Matched by hand rather than with std::regex,
// whose recursive matcher can exhaust the stack on long texts.
bool findReference(const std::string& text, const std::string& opener, Reference& reference) {
    // Each occurrence of the opener is tried in turn, skipping any not followed by at least one
    // allowed character and a ')'. In "$(a b)$(cd)" the first fails at the space, and "$(cd)" is
    // found.
    for (size_t start = text.find(opener); start != std::string::npos;
         start = text.find(opener, start + 1)) {
        const size_t nameStart = start + opener.size();
        size_t nameEnd = nameStart;
        while (nameEnd < text.size() && isNameChar(text[nameEnd])) {
            ++nameEnd;
        }
        // The nameEnd < text.size() check keeps an opener at the end of the text from being read
        // past.
        if (nameEnd > nameStart && nameEnd < text.size() && text[nameEnd] == ')') {
            reference.whole = text.substr(start, nameEnd + 1 - start);
            reference.name = text.substr(nameStart, nameEnd - nameStart);
            return true;
        }
    }
    return false;
}

// replaceAll, unless the text would grow beyond kMaxExpandedLength.
bool replaceWithinLimit(std::string& text, const std::string& from, const std::string& to) {
    size_t count = 0;
    // Copies are counted without overlap, as replaceAll replaces them.
    for (size_t pos = text.find(from); pos != std::string::npos;
         pos = text.find(from, pos + from.size())) {
        ++count;
    }
    if (to.size() > from.size()) {
        const size_t growth = to.size() - from.size();
        const size_t room = kMaxExpandedLength > text.size() ? kMaxExpandedLength - text.size() : 0;
        // growth > room / count tests growth * count > room without the product overflowing. With
        // room 10 and count 3, a growth of 4 (12) is refused and 3 (9) allowed. A replacement no
        // longer than the reference is always allowed.
        if (count > 0 && growth > room / count) {
            return false;
        }
    }
    replaceAll(text, from, to);
    return true;
}

// Replaces references of one form until none is left; false when a limit stopped it.
template <typename Lookup>
bool expandPass(std::string& text, const std::string& opener, size_t& replacementsLeft,
                Lookup lookup) {
    Reference reference;
    // Every copy of a reference is replaced in one step and charged once. Values that hold
    // references are expanded on later rounds, so a name whose value is its own reference ("$(a)"
    // for a) repeats until the budget is spent, then returns false.
    while (findReference(text, opener, reference)) {
        if (replacementsLeft == 0) {
            return false;
        }
        --replacementsLeft;
        if (!replaceWithinLimit(text, reference.whole, lookup(reference.name))) {
            return false;
        }
    }
    return true;
}

// Visits the services whose "Path" contains processText, in order, until visit gives false.
template <typename Visit>
void forEachMatchingService(nlohmann::json& document, const std::string& processText, Visit visit) {
    // operator[] on the non-const document adds a missing member as null, so a lookup can leave
    // null members behind.
    nlohmann::json& settings = document["ProtectionSettings"];
    if (settings.is_null()) {
        return;
    }
    nlohmann::json& watchdog = settings["WatchdogService"];
    if (watchdog.is_null()) {
        return;
    }
    nlohmann::json& services = watchdog["Services"];
    if (services.is_null()) {
        return;
    }
    for (nlohmann::json& service : services) {
        nlohmann::json& path = service["Path"];
        // get<std::string> throws for a Path that is not a string.
        if (path.is_null() || path.get<std::string>().find(processText) == std::string::npos) {
            continue;
        }
        if (!visit(service)) {
            return;
        }
    }
}

}  // namespace

unsigned long replaceAll(std::string& text, const std::string& from, const std::string& to) {
    if (from.empty()) {
        // An empty `from` would match everywhere, so it returns at once; both paths return npos,
        // not a count.
        return std::string::npos;
    }
    for (size_t pos = text.find(from); pos != std::string::npos;
         pos = text.find(from, pos + to.size())) {
        text.replace(pos, from.size(), to);
    }
    return std::string::npos;
}

std::string getStringByPath(nlohmann::json& document, const std::string& name,
                            std::string defaultValue) {
    // The name is split at its last dot: "A.B.c" looks up member c of the node findByPath gives
    // for "A.B". A name without a dot is a member of the document itself.
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos) {
        return document.value(name, defaultValue);
    }
    const nlohmann::json* parent = findByPath(document, name.substr(0, dot));
    if (parent == nullptr) {
        return defaultValue;
    }
    return parent->value(name.substr(dot + 1), defaultValue);
}

std::string expandVariables(nlohmann::json& document, std::string text,
                            const std::string& deployConfigPath) {
    size_t replacementsLeft = kMaxExpansionReplacements;
    // Document references first: a deploy reference inside a document value is expanded
    // afterwards, a document reference inside a deploy value is not.
    const bool finished =
        expandPass(text, kDocumentOpener, replacementsLeft, [&document](const std::string& name) {
            // A name missing from the document expands to an empty string.
            return getStringByPath(document, name, std::string());
        });
    // When the document pass stopped on a limit, the deploy pass is skipped and the text comes
    // back with its remaining references as they stand.
    if (finished) {
        expandPass(text, kDeployOpener, replacementsLeft,
                   [&deployConfigPath](const std::string& name) {
                       return getDeployConfigValue(name, deployConfigPath);
                   });
    }
    return text;
}

std::string getExpandedString(nlohmann::json& document, const std::string& path,
                              const std::string& key, std::string defaultValue) {
    const nlohmann::json* node = findByPath(document, path);
    std::string text = node != nullptr ? node->value(key, defaultValue) : defaultValue;
    // A missing node gives the default, and the default is expanded too.
    return expandVariables(document, std::move(text));
}

void getServiceEnvironment(nlohmann::json& document, const std::string& processText,
                           std::map<std::string, std::string>& out) {
    // Every matching service is visited, so a key found in several of them ends with the last
    // one's value.
    forEachMatchingService(document, processText, [&out](nlohmann::json& service) {
        const nlohmann::json& environment = service["Enviroment"];
        if (!environment.is_null()) {
            // Object members by name, array elements as "0", "1"..., a plain value as "".
            for (const auto& entry : environment.items()) {
                // get<std::string> throws for a value that is not a string.
                out[entry.key()] = entry.value().get<std::string>();
            }
        }
        return true;
    });
}

std::string getServiceEnvironmentValue(nlohmann::json& document, const std::string& processText,
                                       const std::string& variable, std::string defaultValue) {
    std::string result = std::move(defaultValue);
    forEachMatchingService(document, processText, [&](nlohmann::json& service) {
        nlohmann::json& environment = service["Enviroment"];
        if (!environment.is_null()) {
            const nlohmann::json& value = environment[variable];
            if (!value.is_null()) {
                result = value.get<std::string>();
            }
        }
        // Only the first matching service is looked at; if it lacks the variable, the default
        // stays.
        return false;
    });
    return result;
}

bool setServiceEnvironmentValue(nlohmann::json& document, const std::string& processText,
                                const std::string& variable, const std::string& value) {
    bool changed = false;
    forEachMatchingService(document, processText, [&](nlohmann::json& service) {
        // operator[] creates "Enviroment" and the variable where missing. Only the first matching
        // service is changed, and true means one matched.
        service["Enviroment"][variable] = value;
        changed = true;
        return false;
    });
    return changed;
}

}  // namespace qx
