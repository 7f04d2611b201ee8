#include "commands/user_interface_document.h"

#include "logging/trace_log.h"
#include "support/json/json_parse.h"
#include "support/output/result_printer.h"

QX_TRACE_AREA("KVELQXTOOLS_AREA_USERINTERFACE");

namespace qx {

namespace {

constexpr const char* kComponents[] = {"Console", "Systray"};

// The member, added as null when missing; false when it is null or (for the objects the
// command walks into) not an object.
bool checkMember(nlohmann::json& parent, const char* key, bool mustBeObject,
                 nlohmann::json** member) {
    *member = &parent[key];
    return !(*member)->is_null() && (!mustBeObject || (*member)->is_object());
}

bool hasTracingMembers(nlohmann::json& document) {
    if (!document.is_object()) {
        return false;
    }
    for (const char* component : kComponents) {
        nlohmann::json* componentValue = nullptr;
        nlohmann::json* tracing = nullptr;
        nlohmann::json* enabled = nullptr;
        if (!checkMember(document, component, true, &componentValue) ||
            !checkMember(*componentValue, "Tracing", true, &tracing) ||
            !checkMember(*tracing, "Enabled", false, &enabled)) {
            return false;
        }
    }
    return true;
}

// Whether the document, or a component or its "Tracing" that is there and not null, is of
// another type than an object: a shape the components never write, not one short of a member.
bool hasUnexpectedTypes(const nlohmann::json& document) {
    if (!document.is_object()) {
        return true;
    }
    for (const char* component : kComponents) {
        const auto value = document.find(component);
        if (value == document.end() || value->is_null()) {
            continue;
        }
        if (!value->is_object()) {
            return true;
        }
        const auto tracing = value->find("Tracing");
        if (tracing != value->end() && !tracing->is_null() && !tracing->is_object()) {
            return true;
        }
    }
    return false;
}

}  // namespace

nlohmann::json defaultUiDocument() {
    TRACE_LOG(ERROR, "Create default json: '%s'", kDefaultUiDocument);
    return parseJsonLimited(kDefaultUiDocument, JsonTail::kRefused);
}

nlohmann::json uiDocumentFromText(const std::string& text, const std::string& path) {
    try {
        nlohmann::json document =
            parseJsonLimited(text.substr(0, text.find('\0')), JsonTail::kRefused);
        if (!document.is_null() && !document.empty()) {
            return document;
        }
    } catch (const nlohmann::json::exception& error) {
        TRACE_LOG(ERROR, "Exception parsing config file: %s", path.c_str());
        TRACE_LOG(ERROR, "Error '%s' parsing result", error.what());
    }
    return defaultUiDocument();
}

UiTracesEdit applyUiDebugTraces(nlohmann::json& document, const UiTraceAreaMap& areas,
                                bool enable) {
    const UiTracesEdit refused = hasUnexpectedTypes(document)   ? UiTracesEdit::kUnexpectedTypes
                                 : !hasTracingMembers(document) ? UiTracesEdit::kMembersMissing
                                                                : UiTracesEdit::kApplied;
    if (refused != UiTracesEdit::kApplied) {
        TRACE_LOG(ERROR, "The file estructure is iscorrect. String: %s",
                  dumpJson(document, 4).c_str());
        return refused;
    }
    const nlohmann::json areaObject(areas);  // an object, also when empty
    for (const char* component : kComponents) {
        nlohmann::json& tracing = document[component]["Tracing"];
        tracing["Enabled"] = enable;
        tracing["Areas"] = areaObject;
    }
    return UiTracesEdit::kApplied;
}

}  // namespace qx
