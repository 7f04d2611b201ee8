/*
 * Reads URL-filtering settings from the agent and converts each answer into the typed containers
 * of url_filtering_types.h. Most readers go through readResultValue: it builds {"CMD", "OPT"} and
 * lets readAnswerObject send the request and screen out failed, empty and non-object answers, then
 * converts "RESULT_VALUE" with the library's get. Category numbers and counters use local
 * converters that raise the same type_error as the library, so callers catch one exception type.
 * Outputs are assigned only after a conversion finishes, so an exception leaves them as they were.
 */
#include "kit/url_filtering_queries.h"

#include <cstdint>
#include <optional>

#include "kit/answer_numbers.h"
#include "kit/kit_request.h"
#include "kit/url_filtering_request.h"

namespace qx {

namespace {

using nlohmann::json;

// For each reader that has a setter in url_filtering_settings.cpp, the setter's number is one
// higher, e.g. 1 and 2 for protection status.
constexpr unsigned kOptProtectionStatus = 1;
constexpr unsigned kOptMonitorStatus = 3;
constexpr unsigned kOptConfig = 6;
constexpr unsigned kOptMalwareUrlWhitelist = 8;
constexpr unsigned kOptMonitorUrlWhitelist = 10;
constexpr unsigned kOptMonitorUrlBlacklist = 13;
constexpr unsigned kOptDenyUnconfiguredCategories = 16;
constexpr unsigned kOptCategories = 19;
constexpr unsigned kOptActionCategories = 21;
constexpr unsigned kOptDeactivatedIntervals = 23;
constexpr unsigned kOptCategoriesCounters = 25;
constexpr unsigned kOptMonitorEnabled = 27;
constexpr unsigned kOptMalwarePhisingCounters = 29;

constexpr const char* kResultValue = "RESULT_VALUE";

// Raises json::type_error with id 302, the id the library uses for a mismatched get(), so these
// failures look like the library's own; &value lets the library add the value's position when its
// diagnostics are enabled.
[[noreturn]] void throwWrongType(const json& value, const char* expected) {
    throw json::type_error::create(
        302, std::string("type must be ") + expected + ", but is " + value.type_name(), &value);
}

// A member of an answer object; null when absent, which no conversion accepts.
const json& memberOf(const json& answer, const char* name) {
    // Static so the returned reference stays valid after the function returns; a local would
    // dangle.
    static const json kAbsent;
    const auto found = answer.find(name);
    return found != answer.end() ? *found : kAbsent;
}

// A floating value out of range is refused like a value of the wrong type, never cast.
std::uint32_t toCount(const json& value) {
    const std::optional<std::uint32_t> number = answerToUnsigned<std::uint32_t>(value);
    // Whatever answerToUnsigned refuses becomes a type error instead of a truncated number.
    if (!number) {
        throwWrongType(value, "a number within 32 bits");
    }
    return *number;
}

CategoryNumbers toNumbers(const json& value) {
    // A non-array, including the null of a missing member, raises before anything is built; [3, 5]
    // gives {3, 5}.
    if (!value.is_array()) {
        throwWrongType(value, "array");
    }
    CategoryNumbers numbers;
    // An element that fails toCount throws mid-loop; `numbers` is local, so no partial list
    // escapes.
    for (const json& element : value) {
        numbers.push_back(toCount(element));
    }
    return numbers;
}

template <typename Convert>
auto toMap(const json& value, Convert convert) {
    if (!value.is_object()) {
        throwWrongType(value, "object");
    }
    // decltype of the unevaluated call gives the converter's return type as the mapped type, so
    // one template serves every level; convert is not actually called on `value` here.
    std::map<std::string, decltype(convert(value))> converted;
    // A JSON object holds unique keys, so each emplace inserts a new entry.
    for (const auto& member : value.items()) {
        converted.emplace(member.key(), convert(member.value()));
    }
    return converted;
}

UrlFilteringCounters toCounters(const json& value) {
    // Three nested levels: {"u": {"d": {"x": 3}}} gives counters["u"]["d"]["x"] == 3. A non-object
    // at any level or a refused leaf raises the type error.
    return toMap(value, [](const json& second) {
        return toMap(second, [](const json& third) { return toMap(third, toCount); });
    });
}

// The common path after the request: a failed call returns its code; an empty answer or one
// that is not an object is traced and returns 0; otherwise `store` reads the answer object.
template <typename Store>
int readAnswerObject(KitHandle& handle, const json& request, const char* function, Store store) {
    // Stays discarded when the answer was empty (requestKitJson traced it); the parser never
    // gives a discarded value.
    json parsed(json::value_t::discarded);
    // A failed call returns its code; after an empty answer `parsed` keeps the discarded sentinel
    // and 0 comes back.
    const int rc = requestKitJson(handle, request, function, parsed);
    if (rc != kKitSuccess || parsed.is_discarded()) {
        return rc;
    }
    // A non-object answer such as an array is traced as invalid format yet counts as success, with
    // the outputs untouched.
    if (!parsed.is_object()) {
        traceKitMessage(kKitTraceWarn, __LINE__, function, kKitMsgInvalidFormat);
        return kKitSuccess;
    }
    // Exceptions raised while converting pass through this function to the caller unchanged.
    store(parsed);
    return kKitSuccess;
}

// "RESULT_VALUE" read as Output; the output is assigned only after the whole conversion.
template <typename Output>
int readResultValue(KitHandle& handle, unsigned operation, const char* function, Output& output,
                    bool* valueRead = nullptr) {
    return readAnswerObject(handle, makeUrlFilteringRequest(operation), function,
                            [&](const json& answer) {
                                // get builds the whole converted value before the assignment, so a
                                // type error anywhere inside leaves output unchanged.
                                output = memberOf(answer, kResultValue).get<Output>();
                                // valueRead becomes true only once the assignment has succeeded.
                                if (valueRead != nullptr) {
                                    *valueRead = true;
                                }
                            });
}

int readCounters(KitHandle& handle, unsigned operation, const std::string& user,
                 const DateFilterList& dateFilters, const char* function,
                 UrlFilteringCounters& output) {
    json request = makeUrlFilteringRequest(operation);
    request["USER"] = user;
    // The date filters are converted by the library through DateFilterList's conversion; the user
    // is sent as given, even when empty.
    request["DATEFILTERS"] = dateFilters;
    return readAnswerObject(handle, request, function, [&](const json& answer) {
        output = toCounters(memberOf(answer, kResultValue));
    });
}

}  // namespace

int getUrlFilteringProtectionStatus(KitHandle& handle, bool& output) {
    return readResultValue(handle, kOptProtectionStatus, __func__, output);
}

int getUrlFilteringMonitorEnabled(KitHandle& handle, bool& output) {
    // Readiness is checked here so that a kit that is not loaded can become kKitUnknownError; any
    // other non-success readiness code passes through unchanged before callKit sends the request.
    const int ready = checkKitReady(handle, __func__);
    if (ready == kKitDllNotLoaded) {
        return kKitUnknownError;
    }
    if (ready != kKitSuccess) {
        return ready;
    }
    std::string answer;
    const int rc = callKit(handle, makeUrlFilteringRequest(kOptMonitorEnabled), __func__, &answer);
    if (rc != kKitSuccess) {
        return rc;
    }
    // Unlike readAnswerObject, each of these cases is an error here, so output is written only
    // when a value was found.
    if (answer.empty()) {
        traceKitMessage(kKitTraceWarn, __LINE__, __func__, kKitMsgEmptyResult);
        return kKitUnknownError;
    }
    const json parsed = parseKitAnswer(answer);
    if (!parsed.is_object() || !parsed.contains(kResultValue)) {
        traceKitMessage(kKitTraceWarn, __LINE__, __func__, kKitMsgInvalidFormat);
        return kKitUnknownError;
    }
    // contains() was checked, so the const operator[] finds the member; a non-boolean value still
    // raises the type error.
    output = parsed[kResultValue].get<bool>();
    return kKitSuccess;
}

int getUrlFilteringMonitorStatus(KitHandle& handle, UserFlagMap& output) {
    return readResultValue(handle, kOptMonitorStatus, __func__, output);
}

int getUrlFilteringDenyUnconfiguredCategories(KitHandle& handle, UserFlagMap& output) {
    return readResultValue(handle, kOptDenyUnconfiguredCategories, __func__, output);
}

int get_url_filtering_get_config(KitHandle& handle, nlohmann::json& output) {
    std::string answer;
    // Plain send and parse: the answer is not screened, so any JSON type reaches output.
    const int rc = sendKitRequest(handle, makeUrlFilteringRequest(kOptConfig), __func__, &answer);
    if (rc != kKitSuccess) {
        return rc;
    }
    output = parseKitAnswer(answer);
    return kKitSuccess;
}

int getUrlFilteringMalwareUrlWhitelist(KitHandle& handle, std::vector<std::string>& output) {
    return readResultValue(handle, kOptMalwareUrlWhitelist, __func__, output);
}

int getUrlFilteringMonitorUrlWhitelist(KitHandle& handle, UserUrlListMap& output) {
    return readResultValue(handle, kOptMonitorUrlWhitelist, __func__, output);
}

int getUrlFilteringMonitorUrlBlacklist(KitHandle& handle, UserUrlListMap& output) {
    return readResultValue(handle, kOptMonitorUrlBlacklist, __func__, output);
}

int getUrlFilteringCategories(KitHandle& handle, CategoryNumbers& malware,
                              CategoryNumbers& phishing) {
    return readAnswerObject(
        handle, makeUrlFilteringRequest(kOptCategories), __func__, [&](const json& answer) {
            // Both arrays go into locals first; the moves that follow cannot throw, so either both
            // outputs change or neither does.
            CategoryNumbers readPhishing = toNumbers(memberOf(answer, "PHISING"));
            CategoryNumbers readMalware = toNumbers(memberOf(answer, "MALWARE"));
            phishing = std::move(readPhishing);
            malware = std::move(readMalware);
        });
}

int getUrlFilteringActionCategories(KitHandle& handle, CategoryActionMap& output, bool* valueRead) {
    // Reset first so it stays false after a failed call, an empty or non-object answer, or an
    // exception.
    if (valueRead != nullptr) {
        *valueRead = false;
    }
    return readResultValue(handle, kOptActionCategories, __func__, output, valueRead);
}

int getUrlFilteringDeactivatedIntervals(KitHandle& handle, DeactivatedIntervalMap& output) {
    return readResultValue(handle, kOptDeactivatedIntervals, __func__, output);
}

int get_url_filtering_categories_counters(KitHandle& handle, const std::string& user,
                                          const DateFilterList& dateFilters,
                                          UrlFilteringCounters& output) {
    // The two counter reads differ only in the operation number, 25 here and 29 below.
    return readCounters(handle, kOptCategoriesCounters, user, dateFilters, __func__, output);
}

int getUrlFilteringMalwarePhisingCounters(KitHandle& handle, const std::string& user,
                                          const DateFilterList& dateFilters,
                                          UrlFilteringCounters& output) {
    return readCounters(handle, kOptMalwarePhisingCounters, user, dateFilters, __func__, output);
}

}  // namespace qx
