/*
 * Drives the agent's "CMD_QUARANTINE" group. Readers send a command and operation request,
 * optionally with one info-discard value or a list, through readQuarantineDocument, and return the
 * answer as a parsed value or as checked text. Each public reader therefore has two overloads.
 * Element actions go through doQuarantineAction with "BLAELEMENT" and drop the answer.
 */
#include "kit/quarantine.h"

#include <utility>

#include "kit/kit_request.h"
#include "kit/kit_request_builder.h"

namespace qx {

namespace {

constexpr const char* kQuarantineCommand = "CMD_QUARANTINE";

// Operation numbers used by name; operations 12, 13, 14 and 19 are passed as bare numbers further
// down.
constexpr unsigned kOptAllItems = 1;
constexpr unsigned kOptRestoredItems = 3;
constexpr unsigned kOptInfoDiscardItem = 4;
constexpr unsigned kOptFiles = 5;
constexpr unsigned kOptRemoveExclusions = 6;
constexpr unsigned kOptExclusions = 7;
constexpr unsigned kOptAddExclusionList = 8;
constexpr unsigned kOptSetExclusionList = 9;
constexpr unsigned kOptAllowSendToTorvo = 10;
constexpr unsigned kOptRemoveElement = 15;
constexpr unsigned kOptRemoveBlockedElements = 16;
constexpr unsigned kOptUnblockElement = 17;
constexpr unsigned kOptReblockElement = 18;

// The agent always answers these with a document, so an empty answer is malformed and goes
// to the parser like any other.
void readAnswer(std::string answer, nlohmann::json* out) { *out = parseKitAnswer(answer); }
// The answer is moved into checkKitAnswer, so a large document is not copied.
void readAnswer(std::string answer, JsonText* out) { *out = checkKitAnswer(std::move(answer)); }

// Unlike requestKitJson, an empty answer is not special here: it reaches the parser or checker and
// raises there.
template <typename Out>
int readQuarantineDocument(KitHandle& handle, const nlohmann::json& request, const char* function,
                           Out* out) {
    std::string answer;
    const int rc = sendKitRequest(handle, request, function, &answer);
    // On a failing call `out` is left untouched and the kit's code is returned.
    if (rc != kKitSuccess) {
        return rc;
    }
    readAnswer(std::move(answer), out);
    return kKitSuccess;
}

template <typename Out>
int readQuarantine(KitHandle& handle, unsigned operation, const char* function, Out* out) {
    return readQuarantineDocument(handle, makeKitRequest(kQuarantineCommand, operation), function,
                                  out);
}

template <typename Out>
int readInfoDiscardItem(KitHandle& handle, const std::string& infoDiscard, const char* function,
                        Out* out) {
    nlohmann::json request = makeKitRequest(kQuarantineCommand, kOptInfoDiscardItem);
    // The info-discard text is sent as a JSON string, unchanged.
    request["INFODISCARD"] = infoDiscard;
    return readQuarantineDocument(handle, request, function, out);
}

template <typename Out>
int sendInfoDiscardList(KitHandle& handle, unsigned operation,
                        const std::list<std::string>& infoDiscards, const char* function,
                        Out* out) {
    // The list keeps its order in the JSON array.
    nlohmann::json request = makeKitRequest(kQuarantineCommand, operation);
    request["INFODISCARDLIST"] = infoDiscards;  // an empty list gives []
    return readQuarantineDocument(handle, request, function, out);
}

}  // namespace

int getAllQuarantine(KitHandle& handle, nlohmann::json* out) {
    return readQuarantine(handle, kOptAllItems, __func__, out);
}

int getAllRestoredItemsOfQuarantine(KitHandle& handle, nlohmann::json* out) {
    return readQuarantine(handle, kOptRestoredItems, __func__, out);
}

int getDataInfoDiscard(KitHandle& handle, const std::string& infoDiscard, nlohmann::json* out) {
    return readInfoDiscardItem(handle, infoDiscard, __func__, out);
}

int getQuarantineFiles(KitHandle& handle, nlohmann::json* out) {
    return readQuarantine(handle, kOptFiles, __func__, out);
}

int removeQuarantineExclusions(KitHandle& handle, nlohmann::json* out) {
    return readQuarantine(handle, kOptRemoveExclusions, __func__, out);
}

int getQuarantineExclusions(KitHandle& handle, nlohmann::json* out) {
    return readQuarantine(handle, kOptExclusions, __func__, out);
}

int addExclusionInfoDiscardList(KitHandle& handle, const std::list<std::string>& infoDiscards,
                                nlohmann::json* out) {
    return sendInfoDiscardList(handle, kOptAddExclusionList, infoDiscards, __func__, out);
}

int setExclusionInfoDiscardList(KitHandle& handle, const std::list<std::string>& infoDiscards,
                                nlohmann::json* out) {
    return sendInfoDiscardList(handle, kOptSetExclusionList, infoDiscards, __func__, out);
}

// The written-out name equals what __func__ gives in the json overload, so traces of both forms
// read alike.
int getAllQuarantine(KitHandle& handle, JsonText* out) {
    return readQuarantine(handle, kOptAllItems, "getAllQuarantine", out);
}

int getAllRestoredItemsOfQuarantine(KitHandle& handle, JsonText* out) {
    return readQuarantine(handle, kOptRestoredItems, "getAllRestoredItemsOfQuarantine", out);
}

int getDataInfoDiscard(KitHandle& handle, const std::string& infoDiscard, JsonText* out) {
    return readInfoDiscardItem(handle, infoDiscard, "getDataInfoDiscard", out);
}

int getQuarantineFiles(KitHandle& handle, JsonText* out) {
    return readQuarantine(handle, kOptFiles, "getQuarantineFiles", out);
}

int removeQuarantineExclusions(KitHandle& handle, JsonText* out) {
    return readQuarantine(handle, kOptRemoveExclusions, "removeQuarantineExclusions", out);
}

int getQuarantineExclusions(KitHandle& handle, JsonText* out) {
    return readQuarantine(handle, kOptExclusions, "getQuarantineExclusions", out);
}

// Like the json form it sends operation 9, which replaces the list rather than adding to it.
int setExclusionInfoDiscardList(KitHandle& handle, const std::list<std::string>& infoDiscards,
                                JsonText* out) {
    return sendInfoDiscardList(handle, kOptSetExclusionList, infoDiscards,
                               "setExclusionInfoDiscardList", out);
}

int setAllowSendToTorvo(KitHandle& handle, bool allowed) {
    nlohmann::json request = makeKitRequest(kQuarantineCommand, kOptAllowSendToTorvo);
    // The flag goes as a JSON boolean; the answer is dropped.
    request["SEND_TO_TORVO"] = allowed;
    return sendKitRequestIgnoringAnswer(handle, request, __func__);
}

// Traces use __func__, so a failure from any element action below appears under
// "doQuarantineAction", not under the public name.
int doQuarantineAction(KitHandle& handle, const nlohmann::json& element, unsigned operation) {
    nlohmann::json request = makeKitRequest(kQuarantineCommand, operation);
    // The element is copied into the request whatever its JSON type.
    request["BLAELEMENT"] = element;
    return sendKitRequestIgnoringAnswer(handle, request, __func__);
}

// Operation 12, passed as a bare number.
int quarantineElementAction12(KitHandle& handle, const nlohmann::json& element) {
    return doQuarantineAction(handle, element, 12);
}

// Operation 13, passed as a bare number.
int quarantineElementAction13(KitHandle& handle, const nlohmann::json& element) {
    return doQuarantineAction(handle, element, 13);
}

// Operation 14, passed as a bare number.
int quarantineElementAction14(KitHandle& handle, const nlohmann::json& element) {
    return doQuarantineAction(handle, element, 14);
}

int removeQuarantineElement(KitHandle& handle, const nlohmann::json& element) {
    return doQuarantineAction(handle, element, kOptRemoveElement);
}

int removeBlockedElements(KitHandle& handle) {
    // nullptr becomes a JSON null, so the request still carries "BLAELEMENT", with the value null.
    return doQuarantineAction(handle, nullptr, kOptRemoveBlockedElements);
}

int unblockQuarantineElement(KitHandle& handle, const nlohmann::json& element) {
    return doQuarantineAction(handle, element, kOptUnblockElement);
}

int reblockQuarantineElement(KitHandle& handle, const nlohmann::json& element) {
    return doQuarantineAction(handle, element, kOptReblockElement);
}

// Operation 19, passed as a bare number.
int quarantineElementAction19(KitHandle& handle, const nlohmann::json& element) {
    return doQuarantineAction(handle, element, 19);
}

}  // namespace qx
