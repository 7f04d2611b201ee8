// The libcurl transfer through fake entry points: the options every transfer sets (http and
// https only, bounded connect and total time, the mask for the trace), the report for each
// outcome, and the bounded body sink. The credentials of a URL test, read with the machine's
// libcurl, and the trace records they are masked in.
#include "commands/connectivity.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdarg>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/files/install_files.h"
#include "testsupport/private_etc.h"
#include "testsupport/temp_dir.h"

namespace qx {
namespace {

using nlohmann::json;

struct FakeCurl {
    bool initFails = false;
    CURLcode performResult = CURLE_OK;
    long responseCode = 0;
    std::vector<std::string> calls;
    std::vector<CURLoption> options;
    std::map<CURLoption, long> longValues;
    std::map<CURLoption, std::string> textValues;
    std::map<CURLoption, const void*> pointerValues;
    CURLcode protocolsResult = CURLE_OK;  // what setting the allowed protocols returns
    CURLcode caBlobResult = CURLE_OK;     // what setting the CA file's bytes returns
};
FakeCurl g_fake;

// libcurl's own signatures. The option is an enum whose values fit an int, so va_start is well
// defined; clang warns about any enum before the variable arguments.
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wvarargs"
#endif

CURLcode fakeSetopt(CURL*, CURLoption option, ...) {
    g_fake.options.push_back(option);
    va_list args;
    va_start(args, option);
    if (option < CURLOPTTYPE_OBJECTPOINT) {  // the long options
        g_fake.longValues[option] = va_arg(args, long);
    } else if (option == CURLOPT_PROTOCOLS_STR || option == CURLOPT_REDIR_PROTOCOLS_STR ||
               option == CURLOPT_CAINFO) {
        g_fake.textValues[option] = va_arg(args, const char*);
    } else if (option == CURLOPT_DEBUGDATA) {
        g_fake.pointerValues[option] = va_arg(args, const void*);
    }
    va_end(args);
    if (option == CURLOPT_CAINFO_BLOB) {
        return g_fake.caBlobResult;
    }
    return option == CURLOPT_PROTOCOLS_STR ? g_fake.protocolsResult : CURLE_OK;
}

CURLcode fakeGetinfo(CURL*, CURLINFO info, ...) {
    if (info == CURLINFO_RESPONSE_CODE) {
        va_list args;
        va_start(args, info);
        *va_arg(args, long*) = g_fake.responseCode;
        va_end(args);
    }
    return CURLE_OK;
}

CurlApi fakeApi() {
    CurlApi api;
    api.globalInit = [](long) {
        g_fake.calls.push_back("global_init");
        return CURLE_OK;
    };
    api.globalCleanup = [] { g_fake.calls.push_back("global_cleanup"); };
    api.easyInit = []() -> CURL* {
        g_fake.calls.push_back("easy_init");
        return g_fake.initFails ? nullptr : reinterpret_cast<CURL*>(&g_fake);
    };
    api.easySetopt = &fakeSetopt;
    api.easyPerform = [](CURL*) {
        g_fake.calls.push_back("perform");
        return g_fake.performResult;
    };
    api.easyGetinfo = &fakeGetinfo;
    api.easyStrerror = [](CURLcode code) {
        return code == CURLE_OK ? "fine" : code == CURLE_UNKNOWN_OPTION ? "unknown" : "too slow";
    };
    api.easyCleanup = [](CURL*) { g_fake.calls.push_back("easy_cleanup"); };
    return api;
}

json withHttpCode(json report, const char* httpCode) {
    report["HttpCode"] = httpCode;
    return report;
}

json errorMembers(json report, const char* code, const char* name, const char* description,
                  const char* extended) {
    report["ErrorCode"] = code;
    report["ErrorCodeAsString"] = name;
    report["ErrorCodeDescription"] = description;
    report["ErrorExtendCode"] = extended;
    return report;
}

TEST(CurlTransfer, OptionsCallsAndReportOfEachOutcome) {
    const std::string url = "http://u:pw@127.0.0.1/";
    CredentialMask mask;
    mask.addCredentials(SecretBytes("u", 1), SecretBytes("pw", 2));
    const json start = {{"URL", "http://u:***@127.0.0.1/"}};
    const std::vector<std::string> transferCalls = {"global_init", "easy_init", "perform",
                                                    "easy_cleanup", "global_cleanup"};
    const struct {
        bool initFails;
        CURLcode protocolsResult;  // an old libcurl refuses the option: nothing is fetched
        CURLcode result;
        long responseCode;
        json report;
        std::vector<std::string> calls;
    } cases[] = {
        {true,
         CURLE_OK,
         CURLE_OK,
         0,
         errorMembers(start, "1", "UnknownError",
                      "Curl cannot be initialized. curl_easy_init() error", "18446744073709551615"),
         {"global_init", "easy_init", "global_cleanup"}},
        {false, CURLE_OK, CURLE_OPERATION_TIMEDOUT, 0,
         errorMembers(withHttpCode(start, "0"), "1", "UnknownError", "too slow", "28"),
         transferCalls},
        {false, CURLE_OK, CURLE_OK, 204,
         errorMembers(withHttpCode(start, "204"), "0", "Success", "fine", "0"), transferCalls},
        {false,
         CURLE_UNKNOWN_OPTION,
         CURLE_OK,
         0,
         errorMembers(withHttpCode(start, "0"), "1", "UnknownError", "unknown", "48"),
         {"global_init", "easy_init", "easy_cleanup", "global_cleanup"}},
    };
    for (const auto& c : cases) {
        g_fake = FakeCurl{};
        g_fake.initFails = c.initFails;
        g_fake.protocolsResult = c.protocolsResult;
        g_fake.performResult = c.result;
        g_fake.responseCode = c.responseCode;
        json report = start;
        runCurlTransfer(fakeApi(), url.c_str(), mask, report);
        EXPECT_EQ(report, c.report);
        EXPECT_EQ(g_fake.calls, c.calls);
        if (c.initFails) {
            EXPECT_TRUE(g_fake.options.empty());
            continue;
        }
        // The CA file follows when the machine has one; everything before it is fixed.
        const std::vector<CURLoption> fixed = {
            CURLOPT_PROTOCOLS_STR, CURLOPT_REDIR_PROTOCOLS_STR, CURLOPT_URL,
            CURLOPT_VERBOSE,       CURLOPT_WRITEFUNCTION,       CURLOPT_WRITEDATA,
            CURLOPT_DEBUGFUNCTION, CURLOPT_DEBUGDATA,           CURLOPT_CONNECTTIMEOUT_MS,
            CURLOPT_TIMEOUT_MS};
        if (c.protocolsResult != CURLE_OK) {
            continue;
        }
        ASSERT_GE(g_fake.options.size(), fixed.size());
        EXPECT_EQ(
            std::vector<CURLoption>(g_fake.options.begin(), g_fake.options.begin() + fixed.size()),
            fixed);
        EXPECT_LE(g_fake.options.size(), fixed.size() + 1);
        EXPECT_EQ(g_fake.textValues[CURLOPT_PROTOCOLS_STR], "http,https");
        EXPECT_EQ(g_fake.textValues[CURLOPT_REDIR_PROTOCOLS_STR], "http,https");
        EXPECT_NE(g_fake.pointerValues[CURLOPT_DEBUGDATA], nullptr);
        EXPECT_EQ(g_fake.longValues[CURLOPT_VERBOSE], 1);
        EXPECT_EQ(g_fake.longValues[CURLOPT_CONNECTTIMEOUT_MS], kCurlConnectTimeoutMs);
        EXPECT_EQ(g_fake.longValues[CURLOPT_TIMEOUT_MS], kCurlTransferTimeoutMs);
        EXPECT_GT(kCurlConnectTimeoutMs, 0);
        EXPECT_GE(kCurlTransferTimeoutMs, kCurlConnectTimeoutMs);
    }
}

// The CA file goes to libcurl as the bytes read; a TLS back end that takes no bytes (GnuTLS, say)
// gets its name, handed over as to the communications library: only where every folder on its
// way is one only root can change.
TEST(CurlTransfer, CaFileByNameWhereLibcurlTakesNoBytes) {
    const auto body = [](const std::string& scratch) {
        const std::string data = scratch + "/data";
        ASSERT_EQ(::mkdir(data.c_str(), 0755), 0);
        ASSERT_EQ(::mkdir((data + "/certs").c_str(), 0755), 0);
        const std::string caFile = data + "/certs/torvo.crt";
        test::writeFile(caFile, "-----BEGIN CERTIFICATE-----\n");
        ASSERT_EQ(::mkdir("/etc/endpoint-security", 0755), 0);
        ASSERT_EQ(::mkdir("/etc/endpoint-security/endpoint", 0755), 0);
        test::writeFile(kDeployConfigPath, "DATA_DIR=" + data + "/\n");
        const struct {
            CURLcode caBlobResult;
            mode_t certsMode;
            const char* byName;  // the CAINFO option's value, or null when there is none
        } cases[] = {
            {CURLE_OK, 0755, nullptr},
            {CURLE_NOT_BUILT_IN, 0755, caFile.c_str()},
            {CURLE_UNKNOWN_OPTION, 0755, caFile.c_str()},
            {CURLE_NOT_BUILT_IN, 0777, nullptr},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message()
                         << c.caBlobResult << ", certs " << std::oct << c.certsMode);
            ASSERT_EQ(::chmod((data + "/certs").c_str(), c.certsMode), 0);
            g_fake = FakeCurl{};
            g_fake.caBlobResult = c.caBlobResult;
            json report;
            runCurlTransfer(fakeApi(), "https://127.0.0.1/", CredentialMask(), report);
            const auto blob =
                std::count(g_fake.options.begin(), g_fake.options.end(), CURLOPT_CAINFO_BLOB);
            EXPECT_EQ(blob, 1);
            EXPECT_EQ(g_fake.textValues.count(CURLOPT_CAINFO), c.byName != nullptr ? 1u : 0u);
            if (c.byName != nullptr) {
                EXPECT_EQ(g_fake.textValues[CURLOPT_CAINFO], c.byName);
            }
        }
    };
    QX_RUN_WITH_PRIVATE_ETC(body);
}

// The machine's libcurl, whose parser decides what the user information is.
class TransferCredentials : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string error, detail;
        curl = loadCurl(&error, &detail);
        ASSERT_NE(curl, nullptr) << error << ": " << detail;
    }
    const CurlApi* curl = nullptr;
};

// The URL as the report shows it, read with the machine's libcurl: its user information is
// replaced where it stands and nothing else changes, whatever the password's characters; a
// URL libcurl cannot read, or none at all without libcurl, is shown as "***" when it may hold
// user information.
TEST_F(TransferCredentials, ShownUrlReplacesTheUserInformationOnly) {
    const struct {
        std::string url;
        std::string shown;
    } urls[] = {
        {"http://alice:pw1@host/a@b", "http://alice:***@host/a@b"},
        {"alice:pw2@host:8080/", "alice:***@host:8080/"},  // no scheme: guessed as libcurl does
        {"ftp://bob:pw3@host/", "ftp://bob:***@host/"},    // a scheme the transfer refuses
        {"https://TOKEN4@host/", "https://***@host/"},
        {"https://:pw5@host/", "https://:***@host/"},
        {"http://u:@host/", "http://***@host/"},  // an empty password: the user is the secret
        {"http://@host/", "http://@host/"},
        {"http://u:p%41ss%27@host/ pAss'", "***"},  // the space: libcurl cannot read it
        {"http://u:p%41ss%27@host/", "http://u:***@host/"},
        {"http://u:p%40w%3A@host:81/x?y#z", "http://u:***@host:81/x?y#z"},
        {"http://us%09er:pw@host/", "http://us%09er:***@host/"},
        {"http://usr:a%0Ab@host/", "http://usr:***@host/"},
        {"http://u:a%00b@host/", "http://***@host/"},  // the transfer refuses it: masked whole
        {"http://a%00b@host/", "http://***@host/"},
        {"HTTP:///u:p@host/", "HTTP:///u:***@host/"},
        {"http://host/?q=a:b", "http://host/?q=a:b"},
        {"http://host:8/no-credentials", "http://host:8/no-credentials"},
        {"http://host/path@x", "http://host/path@x"},
        {"", ""},
    };
    for (const auto& c : urls) {
        EXPECT_EQ(shownTransferUrl(curl, c.url.c_str()), c.shown) << c.url;
    }
    // Short and common passwords: host, port and path as given.
    for (const std::string password : {"1", "a", "HTTP", "0", "8080", "alice", "%2F"}) {
        const std::string url = "http://alice:" + password + "@127.0.0.1:8080/HTTP/1";
        EXPECT_EQ(shownTransferUrl(curl, url.c_str()), "http://alice:***@127.0.0.1:8080/HTTP/1")
            << password;
    }
    EXPECT_EQ(shownTransferUrl(nullptr, "http://u:p@h/"), "***");
    EXPECT_EQ(shownTransferUrl(nullptr, "http://h/"), "http://h/");
}

// The values masked in libcurl's records: the URL's and the proxy variables' user information,
// written and decoded (control characters included), the Base64 HTTP Basic sends; a text
// libcurl cannot read is masked whole, and a part it cannot decode takes every authorization
// field with it.
TEST_F(TransferCredentials, MaskOfUrlAndProxyVariablesAsLibcurlReadsThem) {
    const struct {
        std::string url;
        std::string text;
        std::string masked;
    } cases[] = {
        {"http://u:p%41ss%27@host/", "p%41ss%27 pAss' u:pAss'", "*** *** u:***"},
        // "us\ter:pw" and "usr:a\nb" as Basic sends them
        {"http://us%09er:pw@host/", "Authorization: Basic dXMJZXI6cHc=\r\n",
         "Authorization: Basic ***\r\n"},
        {"http://usr:a%0Ab@host/", "h2h3 [authorization: Basic dXNyOmEKYg==] a\nb a%0Ab",
         "h2h3 [authorization: Basic ***] *** ***"},
        {"http://tok%09en@host/", "tok\ten tok%09en dG9rCWVuOg==", "*** *** ***"},
        {"http://u:a%00b%09@host/", "u:a%00b%09 pass a%00b%09 Authorization: Basic anything\r\n",
         "*** pass *** Authorization: Basic ***\r\n"},
        {"http://us%00er:a%09b@host/", "us%00er us%00er:a%09b a\tb", "us%00er *** ***"},
        {"http://tok%00en@host/", "tok%00en tok%00en: Authorization: Basic x\r\n",
         "*** ***: Authorization: Basic ***\r\n"},
        {"http://u:p w@host/", "http://u:p w@host/ u:p", "*** u:p"},
        {"http://host/a:b@c", "Authorization: Basic x", "Authorization: Basic x"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(transferCredentialMask(curl, c.url.c_str()).apply(c.text), c.masked) << c.url;
    }
    // Without libcurl, a URL with user information is masked whole.
    EXPECT_EQ(transferCredentialMask(nullptr, "http://u:p@h/").apply("http://u:p@h/"), "***");
    EXPECT_EQ(transferCredentialMask(nullptr, "http://h/").apply("http://h/"), "http://h/");

    const char* variables[] = {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy",
                               "ALL_PROXY"};
    for (const char* variable : variables) {
        const std::string proxy = std::string("puser:ppw-") + variable + "@127.0.0.1:3128";
        for (const std::string& value : {proxy, "http://" + proxy}) {
            ASSERT_EQ(::setenv(variable, value.c_str(), 1), 0);
            const CredentialMask mask = transferCredentialMask(curl, "http://h/");
            EXPECT_EQ(mask.apply("Uses proxy env variable == '" + value + "'"),
                      "Uses proxy env variable == '" + value.substr(0, value.find("ppw")) +
                          "***@127.0.0.1:3128'")
                << value;
            ::unsetenv(variable);
        }
    }
}

// What each libcurl record becomes in the trace. Data records show their size, and a short
// escaped head only while no credential is about: a server may echo credentials in pieces no
// mask knows. Text and header records are masked and escaped; a message as long as libcurl's
// error buffer may have been cut, and an end in the start of a credential goes too.
TEST(CurlTransfer, TraceTextOfEachKindOfRecord) {
    const CredentialMask none;
    CredentialMask credentials;
    credentials.addCredentials(SecretBytes("alice", 5), SecretBytes("Pw9zQx7Rk2Lm", 12));
    std::string longPassword;
    while (longPassword.size() < 300) {
        longPassword += "Pw9zQx7Rk2Lm";
    }
    CredentialMask longCredentials;
    longCredentials.addCredentials(SecretBytes("alice", 5),
                                   SecretBytes(longPassword.data(), longPassword.size()));
    // libcurl's error message as it hands it over: CURL_ERROR_SIZE - 1 characters and a line end.
    const std::string message = "Unsupported proxy syntax in 'http://alice:" + longPassword;
    const std::string cut = message.substr(0, CURL_ERROR_SIZE - 1) + "\n";
    const std::string shortMessage = "Unsupported proxy syntax in 'http://alice:Pw9\n";
    const std::string body = "hello \x1b]0;TITLE\x07\x1b[2J and a body that goes on past the head";
    const struct {
        curl_infotype type;
        std::string data;
        const CredentialMask* mask;
        std::string text;
    } cases[] = {
        {CURLINFO_DATA_IN, body, &none,
         "<= Recv data: 58 bytes: hello \\x1b]0;TITLE\\x07\\x1b[2J and a body ..."},
        {CURLINFO_DATA_IN, "short\n", &none, "<= Recv data: 6 bytes: short"},
        {CURLINFO_DATA_OUT, "", &none, "=> Send data: 0 bytes"},
        {CURLINFO_DATA_IN, "basic=YWxpY2U6UHc5", &credentials, "<= Recv data: 18 bytes"},
        {CURLINFO_DATA_OUT, "user=alice", &credentials, "=> Send data: 10 bytes"},
        {CURLINFO_SSL_DATA_IN, std::string("\x17\x03\x03\0\x20", 5), &none,
         "<= Recv SSL data: 5 bytes"},
        {CURLINFO_SSL_DATA_OUT, "\x16\x03\x01", &none, "=> Send SSL data: 3 bytes"},
        {CURLINFO_HEADER_IN, "X-Title: \x1b]0;TITLE\x07\r\n", &none,
         "<= Recv header: X-Title: \\x1b]0;TITLE\\x07"},
        {CURLINFO_HEADER_IN, std::string("X-Nul: a\0b\r\n", 12), &none,
         "<= Recv header: X-Nul: a\\x00b"},
        {CURLINFO_HEADER_OUT,
         "GET / HTTP/1.1\r\nAuthorization: Basic YWxpY2U6UHc5elF4N1JrMkxt\r\n\r\n", &credentials,
         "=> Send header: GET / HTTP/1.1\\r\\nAuthorization: Basic ***"},
        {CURLINFO_TEXT, cut, &longCredentials,
         "== Info: Unsupported proxy syntax in 'http://alice:***"},
        {CURLINFO_TEXT, shortMessage, &longCredentials,
         "== Info: Unsupported proxy syntax in 'http://alice:Pw9"},
    };
    for (const auto& c : cases) {
        CurlTrace trace(*c.mask);
        EXPECT_EQ(trace.recordText(c.type, c.data.data(), c.data.size()), c.text) << c.text;
    }
}

// With credentials about, a server's header lines show the size of each field's value, and
// its name only when it is a standard one (in any case, but whole; shown as listed): one that
// echoes the credentials in its values or names, in pieces or in any encoding, gets none of them
// into the trace. A status line keeps its protocol and code, its reason phrase (which interim
// answers and a proxy's CONNECT answer may repeat) shown by its size; a folded line and a line
// that is no field show their size alone, also inside a record of several lines. Without
// credentials nothing changes.
TEST(CurlTransfer, ReceivedHeadersWithCredentialsShowNamesAndSizes) {
    const CredentialMask none;
    CredentialMask credentials;
    credentials.addCredentials(SecretBytes("alice", 5), SecretBytes("Pw9zQx7Rk2Lm", 12));
    CredentialMask wordPassword;  // a password that is a standard name
    wordPassword.addCredentials(SecretBytes("bob", 3), SecretBytes("Location", 8));
    const struct {
        const CredentialMask* mask;
        std::string record;
        std::string text;
    } cases[] = {
        // values
        {&credentials, "X-Part1: Pw9zQx\r\n", "7-byte name: 6 bytes"},
        {&credentials, "X-Echo: %50%77%39%7A%51%78\r\n", "6-byte name: 18 bytes"},
        {&credentials, "x-b64:\tYWxpY2U6UHc5elF4N1JrMkxt \r\n", "5-byte name: 24 bytes"},
        {&credentials, "X-Empty:\r\n", "7-byte name: 0 bytes"},
        {&credentials, "X-Cut: Pw9zQx7", "5-byte name: 7 bytes"},
        {&credentials, std::string("X-Nul: a\0b\r\n", 12), "5-byte name: 3 bytes"},
        // standard names, spelled as listed whatever case the server chose
        {&credentials, "Content-Type: text/plain\r\n", "Content-Type: 10 bytes"},
        {&credentials, "content-length: 18\r\n", "Content-Length: 2 bytes"},
        {&credentials, "cOnTeNt-tYpE: a\r\n", "Content-Type: 1 bytes"},
        {&credentials, "etag: \"1\"\r\n", "ETag: 3 bytes"},
        {&credentials, "WWW-AUTHENTICATE: Basic realm=\"Pw9zQx\"\r\n",
         "WWW-Authenticate: 20 bytes"},
        {&credentials, "Set-Cookie: id=Pw9zQx7Rk2Lm\r\n", "Set-Cookie: 15 bytes"},
        {&credentials, "Proxy-Authentication-Info: nextnonce=\"x\"\r\n",
         "Proxy-Authentication-Info: 13 bytes"},
        {&wordPassword, "LOCATION: /x\r\n", "***: 2 bytes"},
        // credentials in names: whole, in hexadecimal, percent-encoded, in Base64 without its
        // padding, the second piece of a name; a standard name with more before or after it
        {&credentials, "Pw9zQx7Rk2Lm: 1\r\n", "12-byte name: 1 bytes"},
        {&credentials, "X-hex-5077397a5178: 1\r\n", "18-byte name: 1 bytes"},
        {&credentials, "X-pct-%50%77%39%7A%51%78: 1\r\n", "24-byte name: 1 bytes"},
        {&credentials, "X-b64-UHc5elF4N1JrMkxt: 1\r\n", "22-byte name: 1 bytes"},
        {&credentials, "zQx7Rk2Lm: 1\r\n", "9-byte name: 1 bytes"},
        {&credentials, "Content-Type-Pw9zQx: 1\r\n", "19-byte name: 1 bytes"},
        {&credentials, "X-Server: 1\r\n", "8-byte name: 1 bytes"},
        {&credentials, "Dat: 1\r\n", "3-byte name: 1 bytes"},
        {&credentials, "Server: s\r\nX-hex-5077397a5178: 1\r\nDate: d\r\n",
         "Server: 1 bytes\\r\\n18-byte name: 1 bytes\\r\\nDate: 1 bytes"},
        // status lines
        {&credentials, "HTTP/1.1 200 OK\r\n", "HTTP/1.1 200 reason: 2 bytes"},
        {&credentials, "HTTP/2 401 \r\n", "HTTP/2 401"},
        {&credentials, "HTTP/1.1 103 Pw9zQx\r\n", "HTTP/1.1 103 reason: 6 bytes"},
        {&credentials, "HTTP/1.1 200 Connection established\r\n", "HTTP/1.1 200 reason: 22 bytes"},
        {&credentials, "HTTP/Pw9zQx: 1\r\n", "14 bytes"},
        {&credentials, "HTTP/1.1 2000 Pw9zQx\r\n", "20 bytes"},
        // lines that are no field
        {&credentials, "\r\n", ""},
        {&credentials, "X-Fold: Pw9\r\n \tzQx7 \r\nX-Next: Rk2Lm\r\n",
         "6-byte name: 3 bytes\\r\\n 4 bytes\\r\\n6-byte name: 5 bytes"},
        {&credentials, "Pw9zQx7Rk2\r\n", "10 bytes"},
        {&credentials, "X Part: Pw9zQx\r\n", "14 bytes"},
        {&credentials, ": Pw9zQx\n", "8 bytes"},
        {&credentials, ":status: 200\r\n", "12 bytes"},
        {&credentials, "\xc3\xa9t\xc3\xa9: 1\r\n", "8 bytes"},
        {&none, "X-Part1: Pw9zQx\r\n", "X-Part1: Pw9zQx"},
        {&none, "X-hex-5077397a5178: 1\r\n", "X-hex-5077397a5178: 1"},
        {&none, "X-Fold: Pw9\r\n zQx7\r\n", "X-Fold: Pw9\\r\\n zQx7"},
    };
    for (const auto& c : cases) {
        CurlTrace trace(*c.mask);
        EXPECT_EQ(trace.recordText(CURLINFO_HEADER_IN, c.record.data(), c.record.size()),
                  "<= Recv header: " + c.text)
            << c.record;
    }
}

std::vector<std::string> sentHeaderTexts(const CredentialMask& mask,
                                         const std::vector<std::string>& records) {
    CurlTrace trace(mask);
    std::vector<std::string> texts;
    for (const std::string& record : records) {
        const std::string text =
            trace.recordText(CURLINFO_HEADER_OUT, record.data(), record.size());
        const std::string prefix = "=> Send header: ";
        EXPECT_EQ(text.compare(0, prefix.size(), prefix), 0) << text;
        texts.push_back(text.substr(std::min(prefix.size(), text.size())));
    }
    return texts;
}

// With credentials about, the value of every Authorization and Proxy-Authorization field of a
// sent head is masked, its scheme kept: also a value that goes on in a folded line, and one a
// record starts inside because the record before it, cut by a send, ended there. Other lines
// and the next head stay as they are. Without credentials nothing changes.
TEST(CurlTransfer, SentHeadersMaskAuthorizationFieldsAcrossRecords) {
    const CredentialMask none;
    CredentialMask credentials;
    credentials.addCredentials(SecretBytes("alice", 5), SecretBytes("Pw9zQx7Rk2Lm", 12));
    using Records = std::vector<std::string>;
    const struct {
        const CredentialMask* mask;
        Records records;
        Records texts;
    } cases[] = {
        // the value in another form than the mask's (a password of a proxy it never saw)
        {&credentials,
         {"GET / HTTP/1.1\r\nProxy-Authorization: Basic b3RoZXI6c2VjcmV0\r\nAccept: */*\r\n\r\n"},
         {"GET / HTTP/1.1\\r\\nProxy-Authorization: Basic ***\\r\\nAccept: */*"}},
        {&credentials,
         {"GET /a HTTP/1.1\r\nHost: h\r\nAuthorization: Basic YWxpY2U6",
          "UHc5elF4N1JrMkxt\r\nAccept: */*\r\n\r\n"},
         {"GET /a HTTP/1.1\\r\\nHost: h\\r\\nAuthorization: Basic ***", "***\\r\\nAccept: */*"}},
        {&credentials,
         {"Host: h\r\nproxy-authorization:  Bas", "ic b3RoZXI6c2VjcmV0\r", "\nX: 1\r\n"},
         {"Host: h\\r\\nproxy-authorization:  ***", "***", "\\nX: 1"}},
        {&credentials,
         {"Host: h\r\nProxy-Autho", "rization: Basic b3RoZXI6c2VjcmV0\r\nX: 1\r\n"},
         {"Host: h\\r\\nProxy-Autho", "rization: Basic ***\\r\\nX: 1"}},
        {&credentials,
         {"Authorization: Basic b3RoZXI6\r\n", " \tc2VjcmV0\r\nX: 1\r\n"},
         {"Authorization: Basic ***", " \\t***\\r\\nX: 1"}},
        {&credentials,
         {"Authorization: Basic b3RoZXI6\r\n\tc2Vj\r\n", "\tcmV0\r\nX: 1\r\n"},
         {"Authorization: Basic ***\\r\\n\\t***", "\\t***\\r\\nX: 1"}},
        // a first word longer than any scheme (33 characters) is the credential, whatever
        // follows it
        {&credentials,
         {"Authorization: b3RoZXI6c2VjcmV0b3RoZXI6c2VjcmV0b and more\r\nX: 1\r\n"},
         {"Authorization: ***\\r\\nX: 1"}},
        {&credentials,
         {"AUTHORIZATION:token-without-scheme\r\nX: Basic 1\r\n\r\n",
          "GET / HTTP/1.1\r\nAuthorization: Basic\r\n"},
         {"AUTHORIZATION:***\\r\\nX: Basic 1", "GET / HTTP/1.1\\r\\nAuthorization: ***"}},
        {&credentials,
         {"X-Authorization: Basic 1\r\nAuthorizations: 2\r\n"},
         {"X-Authorization: Basic 1\\r\\nAuthorizations: 2"}},
        {&none,
         {"GET / HTTP/1.1\r\nAuthorization: Basic YWxpY2U6", "UHc5elF4N1JrMkxt\r\n"},
         {"GET / HTTP/1.1\\r\\nAuthorization: Basic YWxpY2U6", "UHc5elF4N1JrMkxt"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sentHeaderTexts(*c.mask, c.records), c.texts) << c.records[0];
    }
}

// A head cut by a send at any place: no three characters of its Authorization value reach
// either record, and everything else of the head does, in order.
TEST(CurlTransfer, SentHeadCutAnywhereKeepsTheAuthorizationValueOut) {
    CredentialMask credentials;
    credentials.addCredentials(SecretBytes("alice", 5), SecretBytes("Pw9zQx7Rk2Lm", 12));
    const std::string value = "YWxpY2U6UHc5elF4N1JrMkxt";
    const std::string head = "GET /x HTTP/1.1\r\nHost: 127.0.0.1:8080\r\nAuthorization: Basic " +
                             value + "\r\nAccept: */*\r\n\r\n";
    // What stays of a record's trace once the marks, the scheme and the line ends (which the
    // trace layer drops at a record's end) are taken out.
    const auto rest = [](std::string text) {
        for (const char* mark : {"***", "Basic ", "\\r", "\\n"}) {
            for (std::size_t at; (at = text.find(mark)) != std::string::npos;) {
                text.erase(at, std::char_traits<char>::length(mark));
            }
        }
        return text;
    };
    for (std::size_t cut = 1; cut < head.size(); ++cut) {
        const std::vector<std::string> texts =
            sentHeaderTexts(credentials, {head.substr(0, cut), head.substr(cut)});
        for (const std::string& text : texts) {
            for (std::size_t at = 0; at + 3 <= value.size(); ++at) {
                EXPECT_EQ(text.find(value.substr(at, 3)), std::string::npos)
                    << "cut at " << cut << ": " << text;
            }
        }
        EXPECT_EQ(rest(texts[0]) + rest(texts[1]),
                  "GET /x HTTP/1.1Host: 127.0.0.1:8080Authorization: Accept: */*")
            << "cut at " << cut;
    }
}

TEST(CurlTransfer, BodySinkTakesEverythingButKeepsAMegabyte) {
    std::string body;
    std::vector<char> chunk(512 * 1024, 'x');
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(curlWriteCallback(chunk.data(), 1, chunk.size(), &body), chunk.size());
    }
    EXPECT_EQ(body.size(), 1024u * 1024u);
}

}  // namespace
}  // namespace qx
