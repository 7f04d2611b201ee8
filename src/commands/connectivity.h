// --communications: the agent's connectivity check and internet status, and the test of one
// URL fetched with libcurl or with the agent's communications library. The URL tests print a
// transfer report: "URL", codes of the transfer, the error members. The report and the tool's
// own traces show the URL with its user information replaced; the credentials of the URL and
// of the proxy variables are masked by value in every other text (libcurl's records, the
// library's error text).
#pragma once

#include <string>

#include <curl/curl.h>
#include <nlohmann/json.hpp>

#include "support/crypto/credential_mask.h"
#include "support/system/curl_library.h"

namespace qx {

// The agent's answers, printed as received; {"Result": "FAILED"} when the agent fails.
void showConnectivityTest();
void showInternetConnectionStatus();

// One fetch of the URL, the report printed. Never fails outward: a failure becomes the
// report's error members. The URL is the caller's, in wiping memory; no copy of it is made.
void navigateTo(const char* url);
void navigateWithTyxCommsTo(const char* url);

// The libcurl transfer of navigateTo through the given entry points (tests pass fakes):
// fills "HttpCode" and the error members of the report; every trace record goes through the
// mask. Only http and https are spoken: another scheme ends as libcurl's unsupported-protocol
// error before any connection.
void runCurlTransfer(const CurlApi& curl, const char* url, const CredentialMask& mask,
                     nlohmann::json& report);
inline constexpr char kCurlAllowedProtocols[] = "http,https";

// The credentials of a URL test: the user information of the URL and of each proxy variable
// libcurl reads (http_proxy, https_proxy, HTTPS_PROXY, all_proxy, ALL_PROXY, with or without
// a scheme), parsed as libcurl parses them, as written and decoded as its HTTP transfer
// decodes them (control characters included). Without libcurl (null), or when libcurl cannot
// parse it, a value holding user information is masked whole. A part holding "%00" (which the
// transfer refuses) is masked as written, with the whole user information and the value of
// every authorization field.
CredentialMask transferCredentialMask(const CurlApi* curl, const char* url);

// The URL as the report and the traces show it: as given, with its user information replaced
// where it stands: "user:***" for a user with a password, "***" for a token alone or a part
// that cannot be decoded. Without libcurl, when libcurl cannot parse it, or when it is written
// otherwise than libcurl reads it, a URL holding an "@" is shown as "***" alone.
std::string shownTransferUrl(const CurlApi* curl, const char* url);

// Longest wait for the connection, and for the whole transfer, of a libcurl test.
inline constexpr long kCurlConnectTimeoutMs = 10000;
inline constexpr long kCurlTransferTimeoutMs = 30000;

// "certs/torvo.crt" under the data directory of deploy.conf (read anew on every call) when
// it opens as a regular file; empty otherwise and when the data directory is unknown.
std::string getCACertificatePath();

// The text of one libcurl trace record, as one trace line: text and header records masked
// (the end of a message libcurl may have cut too) and escaped; data records by their size,
// followed by a short escaped head only when the mask is empty (no credentials about) and the
// bytes are not enciphered. type is one libcurl gives its debug callback (CURLINFO_TEXT to
// CURLINFO_SSL_DATA_OUT).
std::string curlTraceText(curl_infotype type, const char* data, size_t size,
                          const CredentialMask& mask);

// libcurl callbacks: the debug trace (user: the CredentialMask every record goes through; no
// record is written without one) and the body sink.
int my_trace(CURL* handle, curl_infotype type, char* data, size_t size, void* user);
size_t curlWriteCallback(char* data, size_t itemSize, size_t itemCount, void* body);

}  // namespace qx
