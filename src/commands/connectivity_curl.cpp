#include "commands/connectivity.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

#include "logging/trace_line.h"
#include "logging/trace_log.h"
#include "support/crypto/secret.h"
#include "support/output/result_printer.h"
#include "support/output/status.h"

QX_TRACE_AREA("KVELQXTOOLS_AREA_QX_TOOLS");

namespace qx {

namespace {

// Indexed by curl_infotype.
constexpr const char* kCurlTracePrefixes[] = {
    "== Info: ",      "<= Recv header: ",   "=> Send header: ",   "<= Recv data: ",
    "=> Send data: ", "<= Recv SSL data: ", "=> Send SSL data: ",
};

// The body is never printed; beyond this many bytes it is taken and dropped, so a large
// download cannot exhaust memory.
constexpr std::size_t kMaxKeptBody = 1024 * 1024;

// How much of a data record's bytes its trace shows, when no credential is about.
constexpr std::size_t kDataHeadBytes = 32;

constexpr std::uint64_t kNoExtendedCode = static_cast<std::uint64_t>(-1);

// A data record is traced by its size: a body can be of any length, and with credentials about
// a server that echoes them (test and echo services do) would put them in the trace in pieces
// split by its reads, its chunks or an escaping that no mask of their values could know.
// Without credentials a short head is shown; enciphered bytes have nothing to show.
std::string dataRecordText(curl_infotype type, const char* data, size_t size,
                           const CredentialMask& mask) {
    std::string text = std::to_string(size) + " bytes";
    if ((type == CURLINFO_DATA_IN || type == CURLINFO_DATA_OUT) && mask.empty() && size > 0) {
        text += ": " + logging::traceLine(std::string_view(data, std::min(size, kDataHeadBytes)));
        if (size > kDataHeadBytes) {
            text += "...";
        }
    }
    return text;
}

// libcurl cuts its error messages at CURL_ERROR_SIZE bytes with their line end, and its other
// messages at a larger size, so a shorter record is whole and only a longer one may end in the
// start of a credential.
std::string maskedRecordText(curl_infotype type, const std::string& record,
                             const CredentialMask& mask) {
    return type == CURLINFO_TEXT && record.size() >= CURL_ERROR_SIZE ? mask.applyToCutText(record)
                                                                     : mask.apply(record);
}

}  // namespace

std::string CurlTrace::recordText(curl_infotype type, const char* data, size_t size) {
    const auto index = static_cast<std::size_t>(static_cast<unsigned>(type));
    if (type == CURLINFO_DATA_IN || type == CURLINFO_DATA_OUT || type == CURLINFO_SSL_DATA_IN ||
        type == CURLINFO_SSL_DATA_OUT) {
        return kCurlTracePrefixes[index] + dataRecordText(type, data, size, m_mask);
    }
    std::string record(data, size);
    std::string masked;
    if (type == CURLINFO_HEADER_IN && !m_mask.empty()) {
        masked = receivedHeaderFields(record, m_mask);
    } else {
        masked = maskedRecordText(type, record, m_mask);
        if (type == CURLINFO_HEADER_OUT && !m_mask.empty()) {
            std::string byField = m_sentHeaders.apply(masked);
            masked.swap(byField);
            wipeString(byField);
        }
    }
    wipeString(record);
    // Escaped here already: a NUL from the server would end the text the trace layer gets.
    std::string text = kCurlTracePrefixes[index] + logging::traceLine(masked);
    wipeString(masked);
    return text;
}

int my_trace(CURL* /*handle*/, curl_infotype type, char* data, size_t size, void* user) {
    const auto index = static_cast<std::size_t>(static_cast<unsigned>(type));
    auto* trace = static_cast<CurlTrace*>(user);
    if (index >= sizeof kCurlTracePrefixes / sizeof kCurlTracePrefixes[0] || data == nullptr ||
        trace == nullptr) {
        return 0;
    }
    // No exception may reach libcurl's C frames.
    try {
        const std::string text = trace->recordText(type, data, size);
        TRACE_LOG(DEBUG, "CURL debug trace: %s\n", text.c_str());
    } catch (const std::exception&) {
    }
    return 0;
}

size_t curlWriteCallback(char* data, size_t itemSize, size_t itemCount, void* body) {
    const size_t taken = itemSize * itemCount;
    auto* text = static_cast<std::string*>(body);
    try {
        if (text->size() < kMaxKeptBody) {
            text->append(data, std::min(taken, kMaxKeptBody - text->size()));
        }
    } catch (const std::exception&) {
        return 0;  // libcurl ends the transfer with a write error
    }
    return taken;
}

void runCurlTransfer(const CurlApi& curl, const char* url, const CredentialMask& mask,
                     nlohmann::json& report) {
    curl.globalInit(CURL_GLOBAL_ALL);
    CURL* handle = curl.easyInit();
    if (handle == nullptr) {
        fillErrorJson(status::kUnknownError, "Curl cannot be initialized. curl_easy_init() error",
                      kNoExtendedCode, report);
        TRACE_LOG(ERROR, "Error getting init curl");
        curl.globalCleanup();
        return;
    }
    std::string body;
    CurlTrace trace(mask);
    // Other schemes would send the credentials their own way (an FTP PASS command, say) and
    // reach servers no test of an HTTP connection needs; a libcurl without these options
    // refuses the transfer rather than run it unrestricted.
    CURLcode result = curl.easySetopt(handle, CURLOPT_PROTOCOLS_STR, kCurlAllowedProtocols);
    if (result == CURLE_OK) {
        result = curl.easySetopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, kCurlAllowedProtocols);
    }
    curl.easySetopt(handle, CURLOPT_URL, url);
    curl.easySetopt(handle, CURLOPT_VERBOSE, 1L);
    curl.easySetopt(handle, CURLOPT_WRITEFUNCTION, &curlWriteCallback);
    curl.easySetopt(handle, CURLOPT_WRITEDATA, &body);
    curl.easySetopt(handle, CURLOPT_DEBUGFUNCTION, &my_trace);
    curl.easySetopt(handle, CURLOPT_DEBUGDATA, &trace);
    // An unreachable or stalling server must not hold the tool.
    curl.easySetopt(handle, CURLOPT_CONNECTTIMEOUT_MS, kCurlConnectTimeoutMs);
    curl.easySetopt(handle, CURLOPT_TIMEOUT_MS, kCurlTransferTimeoutMs);
    // The bytes checked are the bytes trusted: a file name would be opened again by libcurl.
    std::string caFile;
    std::string caPem;
    if (readCACertificate(caFile, caPem)) {
        TRACE_LOG(DEBUG, "Use ca certificate %s\n", caFile.c_str());
        struct curl_blob blob = {caPem.data(), caPem.size(), CURL_BLOB_COPY};
        CURLcode taken = curl.easySetopt(handle, CURLOPT_CAINFO_BLOB, &blob);
        if (taken == CURLE_NOT_BUILT_IN || taken == CURLE_UNKNOWN_OPTION) {
            // A TLS back end that takes no certificates from memory (GnuTLS, say) opens the file
            // by its name, as the communications library does: handed over by the same rules.
            caFile = getCACertificatePath();
            taken =
                caFile.empty() ? CURLE_OK : curl.easySetopt(handle, CURLOPT_CAINFO, caFile.c_str());
        }
        if (taken != CURLE_OK) {
            TRACE_LOG(ERROR, "CA certificate not taken by libcurl: %s\n", curl.easyStrerror(taken));
        }
    }

    if (result == CURLE_OK) {
        result = curl.easyPerform(handle);
    }
    const char* description = curl.easyStrerror(result);
    if (result == CURLE_OK) {
        TRACE_LOG(INFO, "curl_easy_perform() OK\n");
    } else {
        TRACE_LOG(ERROR, "curl_easy_perform() failed: %s\n", description);
    }
    long httpCode = 0;
    curl.easyGetinfo(handle, CURLINFO_RESPONSE_CODE, &httpCode);
    report["HttpCode"] = std::to_string(httpCode);
    fillErrorJson(result == CURLE_OK ? status::kSuccess : status::kUnknownError,
                  description != nullptr ? description : "", static_cast<std::uint64_t>(result),
                  report);
    curl.easyCleanup(handle);
    curl.globalCleanup();
}

void navigateTo(const char* url) {
    const char* given = url != nullptr ? url : "";
    std::string error;
    std::string detail;
    const CurlApi* curl = loadCurl(&error, &detail);
    const CredentialMask mask = transferCredentialMask(curl, given);
    const std::string shown = shownTransferUrl(curl, given);
    TRACE_LOG(DEBUG, "Enter with url %s\n", shown.c_str());
    nlohmann::json report = {{"URL", shown}};
    if (curl != nullptr) {
        runCurlTransfer(*curl, given, mask, report);
    } else {
        TRACE_LOG(ERROR, "%s: %s", error.c_str(), detail.c_str());
        fillErrorJson(status::kUnknownError, error, kNoExtendedCode, report);
    }
    printJson(report);
    TRACE_LOG(DEBUG, "Exit with result %s\n", dumpJson(report, 2).c_str());
}

}  // namespace qx
