// The libcurl transfer through fake entry points: the options every transfer sets (bounded
// connect and total time), the report for each outcome, and the bounded body sink.
#include "commands/connectivity.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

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
};
FakeCurl g_fake;

CURLcode fakeSetopt(CURL*, CURLoption option, ...) {
    g_fake.options.push_back(option);
    if (option < CURLOPTTYPE_OBJECTPOINT) {  // the long options
        va_list args;
        va_start(args, option);
        g_fake.longValues[option] = va_arg(args, long);
        va_end(args);
    }
    return CURLE_OK;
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
    api.easyStrerror = [](CURLcode code) { return code == CURLE_OK ? "fine" : "too slow"; };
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
    const json start = {{"URL", "http://u:***@127.0.0.1/"}};
    const std::vector<std::string> transferCalls = {"global_init", "easy_init", "perform",
                                                    "easy_cleanup", "global_cleanup"};
    const struct {
        bool initFails;
        CURLcode result;
        long responseCode;
        json report;
        std::vector<std::string> calls;
    } cases[] = {
        {true,
         CURLE_OK,
         0,
         errorMembers(start, "1", "UnknownError",
                      "Curl cannot be initialized. curl_easy_init() error", "18446744073709551615"),
         {"global_init", "easy_init", "global_cleanup"}},
        {false, CURLE_OPERATION_TIMEDOUT, 0,
         errorMembers(withHttpCode(start, "0"), "1", "UnknownError", "too slow", "28"),
         transferCalls},
        {false, CURLE_OK, 204,
         errorMembers(withHttpCode(start, "204"), "0", "Success", "fine", "0"), transferCalls},
    };
    for (const auto& c : cases) {
        g_fake = FakeCurl{};
        g_fake.initFails = c.initFails;
        g_fake.performResult = c.result;
        g_fake.responseCode = c.responseCode;
        json report = startTransferReport(url);
        runCurlTransfer(fakeApi(), url.c_str(), report);
        EXPECT_EQ(report, c.report);
        EXPECT_EQ(g_fake.calls, c.calls);
        if (c.initFails) {
            EXPECT_TRUE(g_fake.options.empty());
            continue;
        }
        // The CA file follows when the machine has one; everything before it is fixed.
        const std::vector<CURLoption> fixed = {CURLOPT_URL,           CURLOPT_VERBOSE,
                                               CURLOPT_WRITEFUNCTION, CURLOPT_WRITEDATA,
                                               CURLOPT_DEBUGFUNCTION, CURLOPT_CONNECTTIMEOUT_MS,
                                               CURLOPT_TIMEOUT_MS};
        ASSERT_GE(g_fake.options.size(), fixed.size());
        EXPECT_EQ(
            std::vector<CURLoption>(g_fake.options.begin(), g_fake.options.begin() + fixed.size()),
            fixed);
        EXPECT_LE(g_fake.options.size(), fixed.size() + 1);
        EXPECT_EQ(g_fake.longValues[CURLOPT_VERBOSE], 1);
        EXPECT_EQ(g_fake.longValues[CURLOPT_CONNECTTIMEOUT_MS], kCurlConnectTimeoutMs);
        EXPECT_EQ(g_fake.longValues[CURLOPT_TIMEOUT_MS], kCurlTransferTimeoutMs);
        EXPECT_GT(kCurlConnectTimeoutMs, 0);
        EXPECT_GE(kCurlTransferTimeoutMs, kCurlConnectTimeoutMs);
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
