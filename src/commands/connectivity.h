// --communications: the agent's connectivity check and internet status, and the test of one
// URL fetched with libcurl or with the agent's communications library. The URL tests print a
// transfer report: "URL", codes of the transfer, the error members. The report and the tool's
// own traces show the URL with its user information replaced; the credentials of the URL and
// of the proxy variables are masked by value in every other text (libcurl's records, the
// library's error text), and while there are any, libcurl's header records are masked by
// field as well.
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

// The CA file "certs/torvo.crt" under the data directory of deploy.conf (read anew on every
// call), read as root reads a file others may have put there (checked_file.h: readCheckedFile).
// readCACertificate: its bytes in pem and its path, for a transfer given the bytes; the path is
// walked by the rules of a write. getCACertificatePath: the path alone, for a library that opens
// it by name, walked by the rules of a hand-over (safe_walk.h). False, or empty, when the data
// directory is unknown or the file is missing or refused; a refusal is said on standard error.
bool readCACertificate(std::string& path, std::string& pem);
std::string getCACertificatePath();

// The header records of a transfer while credentials are about, which a mask of their values
// cannot keep out of the trace alone: a server may send them back in pieces or encoded, and a
// request head longer than one send is traced in records cut anywhere, inside an
// Authorization value too.
//
// A received header record as each field's name and the size of its value ("Server: 9
// bytes"), a name that is not on a fixed list of standard ones by its size too ("6-byte name:
// 9 bytes"), a status line as its protocol and code with the size of its reason phrase
// ("HTTP/1.1 200 reason: 2 bytes"); a folded line and a line that is none of these by their
// size.
std::string receivedHeaderFields(const std::string& record, const CredentialMask& mask);

// The value of every Authorization and Proxy-Authorization field of the sent header records
// of one transfer masked, its scheme word kept, its folded lines too, also where a record
// starts inside such a field because the one before it ended there.
class SentHeaderFields {
  public:
    SentHeaderFields();
    SentHeaderFields(const SentHeaderFields&) = delete;
    SentHeaderFields& operator=(const SentHeaderFields&) = delete;
    ~SentHeaderFields();

    // The next sent header record of the transfer, masked.
    std::string apply(const std::string& record);

  private:
    enum class Place {
        kLineStart,       // at the start of a line
        kName,            // in a field name, m_name holding it so far
        kOtherLine,       // in a line that is no authorization field
        kSchemeBlanks,    // after an authorization field's colon
        kScheme,          // in its first word, withheld in m_scheme until a blank ends it
        kCredentials,     // in the rest of its value
        kCarriageReturn,  // after a carriage return in its value
        kAfterField,      // at the start of the line after it, which may fold it
        kFoldBlanks,      // in the blanks that start such a folded line
    };
    void take(char c, std::string& out);
    void takeInLine(char c, std::string& out);
    // Everything from here to the value's end is masked, with one mark in this record.
    void maskValue(std::string& out);

    Place m_place = Place::kLineStart;
    std::string m_name;     // a longer name than those looked for ends the search
    std::string m_scheme;   // may be a credential: wiped
    bool m_masked = false;  // the mark of the current value is in this record already
};

// The trace of one transfer's libcurl records: the mask every record goes through, and what
// the sent header records carry from one to the next.
class CurlTrace {
  public:
    explicit CurlTrace(const CredentialMask& mask) : m_mask(mask) {}

    // The text of one record, as one trace line: text records masked (the end of a message
    // libcurl may have cut too) and escaped; header records masked and escaped, with
    // credentials about as receivedHeaderFields and SentHeaderFields give them; data records
    // by their size, followed by a short escaped head only when the mask is empty and the
    // bytes are not enciphered. type is one libcurl gives its debug callback (CURLINFO_TEXT
    // to CURLINFO_SSL_DATA_OUT).
    std::string recordText(curl_infotype type, const char* data, size_t size);

  private:
    const CredentialMask& m_mask;
    SentHeaderFields m_sentHeaders;
};

// libcurl callbacks: the debug trace (user: the transfer's CurlTrace; no record is written
// without one) and the body sink.
int my_trace(CURL* handle, curl_infotype type, char* data, size_t size, void* user);
size_t curlWriteCallback(char* data, size_t itemSize, size_t itemCount, void* body);

}  // namespace qx
