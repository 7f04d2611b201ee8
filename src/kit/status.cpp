/*
 * Wraps the agent's product, status, translation, alert and volatile-data commands, one request
 * each. The JSON getters build the request and hand parsing and the empty-answer case to
 * requestKitJson. The translation and volatile-data reads send with sendKitRequest into a local
 * answer string and parse it themselves. Setters pass a null answer pointer, so nothing comes back
 * but the result code. Two command names used by several calls are kept as constants so their
 * requests share one spelling.
 */
#include "kit/status.h"

#include "kit/kit_request.h"
#include "kit/kit_request_builder.h"

namespace qx {

namespace {

constexpr const char* kTranslatesCommand = "CMD_TRANSLATES";
constexpr const char* kVolatileDataCommand = "CMD_VOLATILE_DATA";

}  // namespace

int getStatus(KitHandle& handle, nlohmann::json* out) {
    // *out is dereferenced and passed as a reference, so requestKitJson writes the parsed answer
    // straight into the caller's value; the getters below differ only in command and operation
    // number.
    return requestKitJson(handle, makeKitRequest("CMD_GET_STATUS"), __func__, *out);
}

int getModulesInfo(KitHandle& handle, nlohmann::json* out) {
    return requestKitJson(handle, makeKitRequest("CMD_MODULES"), __func__, *out);
}

int getProductInfo(KitHandle& handle, nlohmann::json* out) {
    return requestKitJson(handle, makeKitRequest("CMD_PRODUCT", 0), __func__, *out);
}

int getProductGenericInfo(KitHandle& handle, nlohmann::json* out) {
    return requestKitJson(handle, makeKitRequest("CMD_PRODUCT", 1), __func__, *out);
}

int getProductPaths(KitHandle& handle, nlohmann::json* out) {
    return requestKitJson(handle, makeKitRequest("CMD_PRODUCT", 2), __func__, *out);
}

int getWhiteLabel(KitHandle& handle, nlohmann::json* out) {
    return requestKitJson(handle, makeKitRequest("CMD_WHITEMARK", 0), __func__, *out);
}

int getAdiag(KitHandle& handle, nlohmann::json* out) {
    return requestKitJson(handle, makeKitRequest("TOOLS_UTILS", 6), __func__, *out);
}

int setLanguage(KitHandle& handle, const std::string& language) {
    nlohmann::json request = makeKitRequest(kTranslatesCommand, 3);
    // The language string is sent as is; nothing here checks its content.
    request["LANGUAGE_ID"] = language;
    return sendKitRequest(handle, request, __func__, nullptr);
}

std::string translate(KitHandle& handle, const std::string& text) {
    nlohmann::json request = makeKitRequest(kTranslatesCommand, 0);
    request["STRING_TO_TRANS"] = text;
    std::string answer;
    // Every failing code is dropped: the caller only ever gets text back, its own when the call
    // failed, so translate cannot report an error.
    if (sendKitRequest(handle, request, __func__, &answer) != kKitSuccess) {
        return text;
    }
    // Tested before parsing because parsing an empty string raises the parser's error; the empty
    // case is traced at warning level and falls back to the input.
    if (answer.empty()) {
        traceKitMessage(kKitTraceWarn, __LINE__, __func__, kKitMsgEmptyResult);
        return text;
    }
    // value() raises the library's type error for an answer that is not an object and for a
    // "TRANS_STRING" that is not a string.
    return parseKitAnswer(answer).value("TRANS_STRING", text);
}

int getTranslates(KitHandle& handle, std::map<std::string, std::string>* table) {
    std::string answer;
    // A failed send returns its code before anything touches *table.
    const int rc = sendKitRequest(handle, makeKitRequest(kTranslatesCommand, 1), __func__, &answer);
    if (rc != kKitSuccess) {
        return rc;
    }
    if (answer.empty()) {
        traceKitMessage(kKitTraceWarn, __LINE__, __func__, kKitMsgEmptyResult);
        // An empty answer counts as success and leaves the table as it was.
        return kKitSuccess;
    }
    const nlohmann::json translations = parseKitAnswer(answer);
    // Plain iteration: null has no elements, while key() on the first element of anything but
    // an object raises the library's iterator error.
    for (auto it = translations.begin(); it != translations.end(); ++it) {
        // `name` refers into `translations`, which lives through the loop. operator[] inserts or
        // overwrites, so calls merge: table {"a":"x"} with answer {"a":"y","b":"z"} becomes
        // {"a":"y","b":"z"}.
        const std::string& name = it.key();
        (*table)[name] = it.value().get<std::string>();
    }
    return kKitSuccess;
}

int discardAlert(KitHandle& handle, std::uint64_t alertId, unsigned responseType) {
    nlohmann::json request = makeKitRequest("CMD_ALERTS", 0);
    // alertId is stored as an unsigned JSON number, so the full 64-bit range is kept.
    request["ALTERT_ID"] = alertId;
    request["RESPONSE_TYPE"] = responseType;
    return sendKitRequest(handle, request, __func__, nullptr);
}

int setVolatileData(KitHandle& handle, const std::string& name, const std::string& value) {
    nlohmann::json request = makeKitRequest(kVolatileDataCommand, 1);
    request["MODULE_NAME"] = name;
    request["DATA_KEY"] = name;
    request["DATA_VALUE"] = value;
    return sendKitRequest(handle, request, __func__, nullptr);
}

int getVolatileData(KitHandle& handle, const std::string& name, std::string* value) {
    nlohmann::json request = makeKitRequest(kVolatileDataCommand, 0);
    request["MODULE_NAME"] = name;
    request["DATA_KEY"] = name;
    std::string answer;
    // As in getTranslates, a failed send returns its code and *value stays unchanged.
    const int rc = sendKitRequest(handle, request, __func__, &answer);
    if (rc != kKitSuccess) {
        return rc;
    }
    const std::optional<nlohmann::json> parsed =
        readKitAnswer(answer, __func__, [](const nlohmann::json& j) { return j.is_object(); });
    // at() raises the library's out_of_range error when "DATA_VALUE" is absent, and get a type
    // error for a non-string; either way *value is not written.
    if (parsed) {
        *value = parsed->at("DATA_VALUE").get<std::string>();
    }
    return kKitSuccess;
}

}  // namespace qx
