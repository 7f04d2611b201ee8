/*
 * Runs one in-memory GET of a URL through the TyxComms library and prints a JSON report of what
 * happened. navigateWithTyxCommsTo loads libcurl only to build a credential mask and a displayable
 * URL, then loads the library, initialises it and asks for its manager. runRequest sets the CA
 * file option, creates the request, copies its outcome fields into the report and releases it. The
 * caller turns the returned result code into a name and status with fillErrorJson. Every path,
 * failed or not, ends by printing the report.
 */
#include "commands/connectivity.h"

#include <cstdint>
#include <string>

#include "kit/tyxcomms_library.h"
#include "logging/trace_log.h"
#include "support/files/install_files.h"
#include "support/output/result_printer.h"
#include "support/output/status.h"

QX_TRACE_AREA("KVELQXTOOLS_AREA_QX_TOOLS");

namespace qx {

namespace {

// All bits set. Passed as the extended code when there is no library result to report, as when
// loading or initialising fails, so it cannot be mistaken for a real code such as 2.
constexpr std::uint64_t kNoExtendedCode = static_cast<std::uint64_t>(-1);
constexpr std::uint32_t kGeneralError = 2;  // TYXMIVO_COMMS_ERR_GENERAL

// Indexed by the value GetCommState returns, so the order must follow the library's numbering. For
// example, 0 names the initial state and 11 names the finished-OK state.
constexpr const char* kTyxCommsStateNames[] = {
    "TYXMIVO_COMMS_STATE_INITIAL",        "TYXMIVO_COMMS_STATE_QUEUED",
    "TYXMIVO_COMMS_STATE_CONNECTING",     "TYXMIVO_COMMS_STATE_TRANSFERRING",
    "TYXMIVO_COMMS_STATE_PAUSE_PENDING",  "TYXMIVO_COMMS_STATE_RESUMING",
    "TYXMIVO_COMMS_STATE_PAUSED",         "TYXMIVO_COMMS_STATE_ERROR_WILL_RETRY",
    "TYXMIVO_COMMS_STATE_CANCEL_PENDING", "TYXMIVO_COMMS_STATE_CANCELLED",
    "TYXMIVO_COMMS_STATE_FINISHED_ERROR", "TYXMIVO_COMMS_STATE_FINISHED_OK",
};

// Indexed by the library's result code. kGeneralError (2) must land on the general-error name, so
// entries may only be added at the end.
constexpr const char* kTyxCommsErrorNames[] = {
    "TYXMIVO_COMMS_OK",
    "TYXMIVO_COMMS_OK_COMM_IN_PROGRESS",
    "TYXMIVO_COMMS_ERR_GENERAL",
    "TYXMIVO_COMMS_ERR_COULD_NOT_LOAD_DLL",
    "TYXMIVO_COMMS_ERR_COULD_NOT_INIT_COM",
    "TYXMIVO_COMMS_ERR_COULD_NOT_INIT_BITS",
    "TYXMIVO_COMMS_ERR_COULD_NOT_CREATE_LIBRARY_JOB",
    "TYXMIVO_COMMS_ERR_NULL_DATA",
    "TYXMIVO_COMMS_ERR_UNSUPPORTED_PROTOCOL",
    "TYXMIVO_COMMS_ERR_UNSUPPORTED_ACTION",
    "TYXMIVO_COMMS_ERR_WRONG_COMM_STATE",
    "TYXMIVO_COMMS_ERR_CANNOT_ACCESS_FILE",
    "TYXMIVO_COMMS_ERR_COMM_ALREADY_WORKING",
    "TYXMIVO_COMMS_ERR_CANNOT_START_THREAD",
    "TYXMIVO_COMMS_ERR_CANNOT_FIND_JOB_IN_LIBRARY",
    "TYXMIVO_COMMS_ERR_COULD_NOT_CHANGE_JOB_STATE",
    "TYXMIVO_COMMS_ERR_FILE_DOES_NOT_EXIST",
    "TYXMIVO_COMMS_ERR_COMPRESSION_UNSUPPORTED",
    "TYXMIVO_COMMS_ERR_CANNOT_UPLOAD_FILE_WITH_GET_ACTION",
    "TYXMIVO_COMMS_ERR_CANNOT_UPLOAD_MORE_THAN_ONE_FILE",
    "TYXMIVO_COMMS_ERR_INTERPRETING_HTTP_HEADER",
    "TYXMIVO_COMMS_ERR_RESUMING_HTTP_COMM",
    "TYXMIVO_COMMS_ERR_INVALID_PARAMETER_VALUE",
    "TYXMIVO_COMMS_ERR_INVALID_PARAMETERS_FOR_NONSTANDARD_FILE_UPLOAD",
    "TYXMIVO_COMMS_ERR_PARAMS_ALREADY_SET",
    "TYXMIVO_COMMS_ERR_WRONG_PARAMETER_TYPE_FOR_THIS_MODE",
    "TYXMIVO_COMMS_ERR_CONTENT_TYPE_NOT_SPECIFIED_FOR_NONSTD_MODE",
    "TYXMIVO_COMMS_ERR_CONTENT_TYPE_NOT_VALID_FOR_FILE_TRANSMISSION",
    "TYXMIVO_COMMS_ERR_NEED_LOCAL_FILENAME",
    "TYXMIVO_COMMS_ERR_PROXY_ERROR",
    "TYXMIVO_COMMS_ERR_WININET_HTTP",
    "TYXMIVO_COMMS_ERR_BITS_HTTP",
    "TYXMIVO_COMMS_ERR_NET",
    "TYXMIVO_COMMS_ERR_PROXY_AUTHENTICATION",
    "TYXMIVO_COMMS_ERR_PROXY_USER_PASS_ERROR",
    "TYXMIVO_COMMS_ERR_RESET_CONNECTION",
    "TYXMIVO_COMMS_ERR_INTERNAL_SERVER_ERROR",
};

// N is deduced from the array reference, so a code past the table falls back to unknown instead of
// reading beyond it. For example, state 12 is past the 12 state names and gives "Unknown state".
template <std::size_t N>
const char* nameIn(const char* const (&names)[N], std::uint32_t index, const char* unknown) {
    return index < N ? names[index] : unknown;
}

const char* stateName(std::uint32_t state) {
    return nameIn(kTyxCommsStateNames, state, "Unknown state");
}

const char* resultName(std::uint32_t result) {
    return nameIn(kTyxCommsErrorNames, result, "Unknown communications error");
}

// Steps of one request once the manager exists: the CA option, the request and its outcome.
// Returns the result code the report names.
std::uint32_t runRequest(ITyxCommManager& manager, const char* url, const CredentialMask& mask,
                         nlohmann::json& report, ToolStatusCode* code) {
    // The library opens the file by its name, past the checks: every folder on the way is one
    // only root or the real user can change.
    const std::string caFile = getCACertificatePath();
    if (!caFile.empty()) {
        TRACE_LOG(DEBUG, "Use ca certificate %s\n.", caFile.c_str());
        // The size counts the terminating NUL: a 20-character path is passed with size 21. With no
        // usable CA file the option is left unset.
        manager.SetOption(tyxcommsabi::kOptionCaFile, caFile.c_str(), caFile.size() + 1);
    }
    ITyxCommRequest* request = nullptr;
    std::uint32_t result =
        manager.CreateRequest(tyxcommsabi::kActionGet, url, tyxcommsabi::kModeInMemory, &request);
    *code = status::kUnknownError;
    if (result == tyxcommsabi::kResultOk && request == nullptr) {
        // Success without a request to read: reported as the library's general error.
        TRACE_LOG(ERROR, "CreateRequest() returned no request");
        return kGeneralError;
    }
    // When CreateRequest fails, the report gets no request fields and its code is returned as is.
    // Any request pointer it still handed back is released below.
    if (result == tyxcommsabi::kResultOk) {
        // The library finishes the request inside CreateRequest: its outcome is final.
        result = request->GetResult();
        *code = result == tyxcommsabi::kResultOk ? status::kSuccess : status::kUnknownError;
        // Numbers are stored as decimal strings, and the state as its name through stateName.
        report["HttpCode"] = std::to_string(request->GetHttpCode());
        report["LastWinErr"] = std::to_string(request->GetLastWinErr());
        report["LastErr"] = std::to_string(request->GetLastErr());
        report["CommState"] = stateName(request->GetCommState());
        report["LastLibErr"] = std::to_string(request->GetLastLibErr());
        if (const char* message = request->GetLastLibErrMsg()) {
            // It may quote the URL, and may be cut at a length of the library's own.
            report["LastLibErrMsg"] = mask.applyToCutText(message);
        }
        // The body is not part of the report; asking for it lets the library hand it over.
        if (request->GetResponseSize() != 0) {
            (void)request->GetResponseData();
        }
    }
    // Covers both the completed request and one returned alongside a failing result, so neither is
    // left unreleased.
    if (request != nullptr) {
        request->ReleaseRequest();
    }
    return result;
}

}  // namespace

// A null URL becomes the empty string so that the masking, display and request calls below always
// get a valid C string.
void navigateWithTyxCommsTo(const char* url) {
    if (url == nullptr) {
        url = "";
    }
    // libcurl only parses the URL here, with the parser the library is expected to share.
    std::string curlError;
    std::string curlDetail;
    // The error texts of a failed load are not reported. The result goes straight to the mask and
    // display helpers.
    const CurlApi* curl = loadCurl(&curlError, &curlDetail);
    const CredentialMask mask = transferCredentialMask(curl, url);
    // Only this masked form reaches the traces and the report. The raw url goes only to the
    // request.
    const std::string shown = shownTransferUrl(curl, url);
    TRACE_LOG(DEBUG, "Enter with url %s\n", shown.c_str());
    nlohmann::json report = {{"URL", shown}};
    TyxCommsApi api;
    std::string error;
    std::string detail;
    // Each branch fills the report's error fields exactly once before the common print at the end.
    if (!loadTyxComms(getInstallDir(), &api, &error, &detail)) {
        TRACE_LOG(ERROR, "%s: %s", error.c_str(), detail.c_str());
        fillErrorJson(status::kUnknownError, error, kNoExtendedCode, report);
    } else if (!api.initLibrary(tyxcommsabi::kLibraryVersion)) {
        fillErrorJson(status::kUnknownError, "tyxComms_InitLibrary() return false", kNoExtendedCode,
                      report);
    } else {
        if (ITyxCommManager* manager = api.getCommManager()) {
            ToolStatusCode code = status::kUnknownError;
            const std::uint32_t result = runRequest(*manager, url, mask, report, &code);
            // The same code is both named and passed as the extended code. For example, result 0
            // gives "TYXMIVO_COMMS_OK" together with kSuccess.
            fillErrorJson(code, resultName(result), result, report);
        } else {
            TRACE_LOG(ERROR, "tyxComms_GetCommManager() return NULL");
            fillErrorJson(status::kUnknownError, resultName(kGeneralError), kGeneralError, report);
        }
        // Pairs with the successful initLibrary. It is not reached when loading or initialisation
        // failed.
        api.releaseLibrary();
    }
    // Printed on every path, including load and init failures, so the caller always gets one JSON
    // document.
    printJson(report);
    TRACE_LOG(DEBUG, "Exit with result %s\n", dumpJson(report, 2).c_str());
}

}  // namespace qx
