/*
 * Wraps the agent's "CMD_UPDATES" operations 0 to 4: reading the last signature date, pointing the
 * agent at a signature folder or file, listing signature files and setting its Internet date. The
 * date read has two forms; the uint64_t one delegates to the optional one and hands its result to
 * keepGivenValue. Setters go through sendUpdate, which passes a result container and drops the
 * answer.
 */
#include "kit/updates.h"

#include "kit/answer_numbers.h"
#include "kit/kit_request.h"
#include "kit/kit_request_builder.h"

namespace qx {

namespace {

constexpr const char* kUpdatesCommand = "CMD_UPDATES";

// Sends a request whose answer is not read.
int sendUpdate(KitHandle& handle, const nlohmann::json& request, const char* function) {
    return sendKitRequestIgnoringAnswer(handle, request, function);
}

}  // namespace

int getLasSigUpdateDate(KitHandle& handle, std::uint64_t* date) {
    std::optional<std::uint64_t> given;
    // `given` starts empty, as the optional overload requires, so it stays empty when the answer
    // gives no date.
    const int rc = getLasSigUpdateDate(handle, &given);
    return keepGivenValue(rc, std::move(given), date);
}

int getLasSigUpdateDate(KitHandle& handle, std::optional<std::uint64_t>* date) {
    std::string answer;
    const int rc = sendKitRequest(handle, makeKitRequest(kUpdatesCommand, 0), __func__, &answer);
    if (rc != kKitSuccess) {
        return rc;
    }
    // Checked before parsing because an empty string raises the parser's error; empty is treated
    // as no date and reported as success.
    if (answer.empty()) {
        traceKitMessage(kKitTraceWarn, __LINE__, __func__, kKitMsgEmptyResult);
        return kKitSuccess;
    }
    nlohmann::json parsed = parseKitAnswer(answer);
    // Member access turns a null answer into an empty object and raises the library's type
    // error for an answer that is neither.
    const nlohmann::json& member = parsed["DATE"];
    // An absent or explicit null "DATE" is handled like an empty answer: warning, 0, and *date not
    // written.
    if (member.is_null()) {
        traceKitMessage(kKitTraceWarn, __LINE__, __func__, kKitMsgEmptyResult);
        return kKitSuccess;
    }
    // answerToUnsigned gives nothing for a value it cannot fit in 64 bits, such as a floating
    // "DATE" beyond that range; this becomes ParsingError, traced at error level.
    const auto value = answerToUnsigned<std::uint64_t>(member);
    if (!value) {
        traceKitMessage(kKitTraceError, __LINE__, __func__, kKitMsgParsingValue);
        return kKitParsingError;
    }
    *date = *value;
    return kKitSuccess;
}

int updateSigFileFolder(KitHandle& handle, const std::string& folder) {
    nlohmann::json request = makeKitRequest(kUpdatesCommand, 1);
    request["PATH"] = folder;
    return sendUpdate(handle, request, __func__);
}

int updateSigFile(KitHandle& handle, const std::string& path, std::uint64_t kind,
                  std::uint64_t date) {
    nlohmann::json request = makeKitRequest(kUpdatesCommand, 2);
    // Key order in the request does not matter: the library's default object keeps members sorted
    // by key.
    request["ID"] = kind;
    request["DATE"] = date;
    request["PATH"] = path;
    return sendUpdate(handle, request, __func__);
}

int getSigFiles(KitHandle& handle, nlohmann::json* out) {
    std::string answer;
    // Unlike the date read, the answer here is parsed with no emptiness test.
    const int rc = sendKitRequest(handle, makeKitRequest(kUpdatesCommand, 3), __func__, &answer);
    if (rc != kKitSuccess) {
        return rc;
    }
    *out = parseKitAnswer(answer);
    return kKitSuccess;
}

int updateInternetDatetime(KitHandle& handle, std::uint64_t dateTime) {
    nlohmann::json request = makeKitRequest(kUpdatesCommand, 4);
    request["INTERNET_DATETIME"] = dateTime;
    return sendUpdate(handle, request, __func__);
}

}  // namespace qx
