// The request convention every kit wrapper follows: readiness check, request text (indent 4,
// sorted members), DoCommandEx with an optional result container, failure traces into the
// kit's own tracing under "QXDK_HELPER_AREA", and answer parsing.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "kit/kit_abi.h"
#include "kit/kit_handle.h"
#include "support/crypto/secret.h"
#include "support/output/json_relay.h"

namespace qx {

// Kit result codes: what a kit call or a wrapper returns (0..25 share the tool status names).
enum KitResultCode : int {
    kKitSuccess = 0,
    kKitUnknownError = 1,
    kKitDllNotLoaded = 2,
    kKitNotEnoughMemory = 3,
    kKitInvalidParameters = 4,
    kKitElementNotFound = 5,
    kKitUninitializedApiCall = 6,
    kKitInsufficientPrivileges = 7,
    kKitAccessDenied = 8,
    kKitConfigExclussion = 9,
    kKitPathNotFound = 10,
    kKitNotEnoughDiskSize = 11,
    kKitInvalidState = 12,
    kKitMismatch = 13,
    kKitInsufficientBuffer = 14,
    kKitDeprecated = 15,
    kKitInCompletedOperation = 16,
    kKitConnectionError = 17,
    kKitInternalError = 18,
    kKitNotImplemented = 19,
    kKitParsingError = 20,
    kKitApplicationPolicy = 21,
    kKitUnknow_error = 22,
    kKitReadConfigError = 23,
    kKitWriteConfigError = 24,
    kKitTimeoutError = 25,
    kKitAlreadyExist = 26,
    kKitInvalidResponse = 27,
    kKitAlreadyInitialized = 28,
    kKitAlreadyUninitialized = 29,
    kKitServerUnavailable = 30,
    kKitCredentialsExpired = 31,
};

// Result sink handed to DoCommandEx: keeps the last text the kit set (empty when none).
class CDoCommandExContainer final : public IDoCommandExContainer {
  public:
    void SetResult(const char* text) override { m_strResult = text != nullptr ? text : ""; }
    const std::string& result() const { return m_strResult; }
    // Hands the text over without a copy (answers may be tens of megabytes).
    std::string takeResult() { return std::move(m_strResult); }

  private:
    std::string m_strResult;
};

// Area and source-file name of every wrapper trace, as the agent's tracing expects them.
inline constexpr const char* kKitTraceArea = "QXDK_HELPER_AREA";
inline constexpr const char* kKitTraceSourceFile = "Interfaces/Exports/Source/qxdkhelper";

// Trace levels the wrappers write with.
inline constexpr int kKitTraceInfo = 2;
inline constexpr int kKitTraceWarn = 3;
inline constexpr int kKitTraceError = 4;

// Messages shared by several wrappers.
inline constexpr const char* kKitMsgEmptyResult = "ERROR: The result data is empty.\n";
inline constexpr const char* kKitMsgInvalidFormat =
    "ERROR: The result data has invalidad format.\n";
inline constexpr const char* kKitMsgInvalidResponse = "ERROR: Invalid response\n";
inline constexpr const char* kKitMsgParsingValue = "ERROR: parsing value\n";

// A message without values, through DoTrace of the process-wide kit when it is loaded,
// initialised and has DoTrace. `function` is the wrapper's name as the traces show it.
void traceKitMessage(int level, int line, const char* function, const char* message);
// "ERROR: %d\n" with the code at level 4, through DoTraceEx of the process-wide kit when it
// is loaded and has DoTraceEx (initialisation not required).
void traceKitCode(int line, const char* function, int code);
// The same with a message of the wrapper's own that formats the code with one "%d".
void traceKitCode(int line, const char* function, const char* format, int code);

// Step 1: 2 (traced) when the handle holds no loaded kit, 6 (silent) when the kit is not
// initialised, else 0.
int checkKitReady(const KitHandle& handle, const char* function);

// Steps 2-5 for a ready kit: serialises the request, calls DoCommandEx (2 when the entry point
// is missing) and traces a non-zero result. With `answer` non-null a container is passed and
// its text is stored there (empty when the kit set none); null passes no container.
int callKit(const KitHandle& handle, const nlohmann::json& request, const char* function,
            std::string* answer, KitCallback callback = nullptr, void* context = nullptr);

// checkKitReady, then callKit. The shared send path of every wrapper. A request string that
// is not valid UTF-8 makes the JSON library's type error leave, before anything is sent.
int sendKitRequest(const KitHandle& handle, const nlohmann::json& request, const char* function,
                   std::string* answer, KitCallback callback = nullptr, void* context = nullptr);

// sendKitRequest passing a result container whose text is dropped unread.
int sendKitRequestIgnoringAnswer(const KitHandle& handle, const nlohmann::json& request,
                                 const char* function, KitCallback callback = nullptr,
                                 void* context = nullptr);

// As sendKitRequest with a container whose text is dropped, except that the kit answering
// `untracedCode` is returned without the "ERROR: %d\n" trace: an outcome the caller expects.
int sendKitRequestUntraced(const KitHandle& handle, const nlohmann::json& request,
                           const char* function, int untracedCode);

// The request text as it is sent: indentation 4, members sorted, non-ASCII unchanged.
std::string serializeKitRequest(const nlohmann::json& request);

// The text serializeKitRequest gives for the request with the top-level string member `member`
// set to `secret`, built in self-wiping storage sized once (NUL-terminated), so that the
// secret is in no other buffer, live or freed. Empty when the secret is not UTF-8.
SecretBytes serializeKitRequestWithSecret(nlohmann::json request, const std::string& member,
                                          const SecretBytes& secret);

// sendKitRequestIgnoringAnswer for a request already serialised (NUL-terminated text).
int sendKitRequestTextIgnoringAnswer(const KitHandle& handle, const char* text,
                                     const char* function);

// Parses an answer (exceptions on, no comments) with its ill-formed UTF-8 replaced by U+FFFD.
// Nesting deeper than kKitMaxAnswerDepth raises the library's parse error too, so a hostile
// answer cannot exhaust the stack later.
inline constexpr int kKitMaxAnswerDepth = 512;
nlohmann::json parseKitAnswer(const std::string& answer);

// The answer kept as text, mended and checked as parseKitAnswer mends and checks it, never
// built: for answers a command prints whole, which may hold everything the agent has.
// Malformed text (an empty one included) raises the same exception.
JsonText checkKitAnswer(std::string answer);

// The checks most readers make on a successful call's answer: an empty text traces
// kKitMsgEmptyResult, a parsed value that `usable` refuses traces kKitMsgInvalidFormat (both
// at level 3 under `function`), and both give nullopt. Malformed text raises as parseKitAnswer.
std::optional<nlohmann::json> readKitAnswer(const std::string& answer, const char* function,
                                            bool (*usable)(const nlohmann::json&));

// The common getter: sends with a container; a failing call returns its code with `out`
// untouched; an empty answer traces kKitMsgEmptyResult at level 3 and returns 0 with `out`
// untouched; otherwise the parsed answer replaces `out` (any JSON type) and 0 is returned.
int requestKitJson(const KitHandle& handle, const nlohmann::json& request, const char* function,
                   nlohmann::json& out);
// The same with the answer kept as checked text.
int requestKitJson(const KitHandle& handle, const nlohmann::json& request, const char* function,
                   JsonText& out);

// For getters with two output forms: the plain one keeps *out when the answer gave no value,
// the optional one says whether it did. Returns rc, so that the plain form is one line.
template <typename T>
int keepGivenValue(int rc, std::optional<T>&& given, T* out) {
    if (given) {
        *out = std::move(*given);
    }
    return rc;
}

}  // namespace qx
