// End-to-end cases of --communications: the sub-commands and their values, the agent's
// answers, URL tests through libcurl against local HTTP and HTTPS servers (a test CA in the
// tree's certs/torvo.crt), and through the stand-in communications library.
#include <gtest/gtest.h>

#include <curl/curl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "e2e/expected_documents.h"
#include "e2e/harness.h"
#include "e2e/local_http_server.h"
#include "e2e/test_certificates.h"
#include "e2e/tool_log.h"

namespace qx::test::e2e {
namespace {

using nlohmann::json;

const std::vector<std::string> kConnectivityTest = {"--communications", "--connectivitytest"};
const std::string kUrlMissing = "Invalid param. It must be include the url to navigate";
const std::string kTypeInvalid = "Invalid param. The --type param is not valid";
constexpr unsigned long long kNoExtendedCode = 18446744073709551615ull;

std::vector<std::string> urlTest(const std::string& type, const std::string& url) {
    return withArgs(kConnectivityTest, {"--type", type, "--url", url});
}

// A transfer report as printed: the given members and the four error members.
std::string reportText(json members, unsigned code, const std::string& description,
                       unsigned long long extended) {
    members["ErrorCode"] = std::to_string(code);
    members["ErrorCodeAsString"] = code == 0 ? "Success" : "UnknownError";
    members["ErrorCodeDescription"] = description;
    members["ErrorExtendCode"] = std::to_string(extended);
    return printedText(members);
}

std::string curlReportText(const std::string& url, long httpCode, CURLcode result) {
    return reportText({{"URL", url}, {"HttpCode", std::to_string(httpCode)}},
                      result == CURLE_OK ? 0 : 1, curl_easy_strerror(result),
                      static_cast<unsigned long long>(result));
}

// The calls the stand-in communications library journaled, in order.
std::vector<std::string> tyxCommsCalls(const ProductTree& tree) {
    std::vector<std::string> calls;
    for (const json& line : tree.journal()) {
        const std::string call = line.value("call", "");
        if (call.rfind("Do", 0) != 0) {  // the kit's own calls all begin with "Do"
            calls.push_back(call);
        }
    }
    return calls;
}

TEST(CommunicationsCommand, SubCommandsAndTheirValues) {
    QX_E2E_REQUIRE_ROOT();
    const json connectivityRequest = {{"CMD", "CMD_EXT_INFO"}, {"OPT", 1}};
    const json internetRequest = {{"CMD", "CMD_COMMUNICATIONS"}, {"OPT", 0}};
    const std::string connected = printedText({{"CONNECTED", true}});
    const struct {
        std::vector<std::string> args;
        std::string expected;
        json request;  // the one request sent; null: nothing is sent
    } cases[] = {
        {kConnectivityTest, connected, connectivityRequest},
        {withArgs(kConnectivityTest, {"--type", "service", "--url", "http://x/"}), connected,
         connectivityRequest},
        {withArgs(kConnectivityTest, {"--type"}), connected, connectivityRequest},
        {withArgs(kConnectivityTest, {"--type", "libcurl"}), invalidParametersText(kUrlMissing),
         nullptr},
        {withArgs(kConnectivityTest, {"--type", "tyxcomms", "--url"}),
         invalidParametersText(kUrlMissing), nullptr},
        {withArgs(kConnectivityTest, {"--type", "ftp"}), invalidParametersText(kUrlMissing),
         nullptr},
        {urlTest("ftp", "http://x/"), invalidParametersText(kTypeInvalid), nullptr},
        {urlTest("LIBCURL", "http://x/"), invalidParametersText(kTypeInvalid), nullptr},
        {urlTest("libcurl", "http://\xff/"), invalidParametersText(kUrlMissing), nullptr},
        {{"--communications", "--internetstatus"},
         printedText({{"RESULT", true}}),
         internetRequest},
        {withArgs(kConnectivityTest, {"--internetstatus"}), connected, connectivityRequest},
        {{"--communications"}, "", nullptr},
    };
    for (const auto& c : cases) {
        ProductTree tree;
        const RunResult result = tree.runTool(c.args);
        const std::string line = json(c.args).dump(-1, ' ', false, json::error_handler_t::replace);
        EXPECT_EQ(result.out, c.expected) << line;
        EXPECT_EQ(result.exitCode, 0) << line;
        const auto sent = tree.journalCalls("DoCommandEx");
        if (c.request.is_null()) {
            EXPECT_TRUE(sent.empty()) << line;
        } else {
            ASSERT_EQ(sent.size(), 1u) << line;
            EXPECT_EQ(sent[0]["request"], requestText(c.request)) << line;
        }
    }
}

TEST(CommunicationsCommand, AgentAnswersOnlineOfflineFailingAndMalformed) {
    QX_E2E_REQUIRE_ROOT();
    const std::vector<std::string> internet = {"--communications", "--internetstatus"};
    const json internetMatch = {{"CMD", "CMD_COMMUNICATIONS"}, {"OPT", 0}};
    const json connectivityMatch = {{"CMD", "CMD_EXT_INFO"}, {"OPT", 1}};
    const json agentAnswer = {{"CONNECTED", false}, {"PROXY", {{"ENABLED", true}}}};
    const struct {
        std::vector<std::string> args;
        json match;
        json answers;
        std::string expected;
    } cases[] = {
        {internet,
         internetMatch,
         {{{"json", {{"RESULT_VALUE", true}}}}},
         printedText({{"RESULT", true}})},
        {internet,
         internetMatch,
         {{{"json", {{"RESULT_VALUE", false}}}}},
         printedText({{"RESULT", false}})},
        {internet, internetMatch, {{{"rc", 17}}}, kQueryFailedText},
        {internet, internetMatch, {{{"json", json::object()}}}, kQueryFailedText},
        {internet,
         internetMatch,
         {{{"json", {{"RESULT_VALUE", "yes"}}}}},
         errorObjectText(20, "ParsingError", "Invalid JSON data")},
        {kConnectivityTest, connectivityMatch, {{{"json", agentAnswer}}}, printedText(agentAnswer)},
        {kConnectivityTest, connectivityMatch, {{{"answer", ""}}}, "null\n"},
        {kConnectivityTest, connectivityMatch, {{{"rc", 1}}}, kQueryFailedText},
    };
    for (const auto& c : cases) {
        ProductTree tree;
        tree.answerRequests(c.match, c.answers);
        EXPECT_EQ(tree.runTool(c.args).out, c.expected) << c.answers.dump();
    }
    for (const auto& args : {internet, kConnectivityTest}) {
        ProductTree missing;
        missing.removeKit();
        EXPECT_EQ(missing.runTool(args).out,
                  kitLoadErrorText(missing.installDir()) + kQueryFailedText);
    }
}

// Where the tree holds the test CA: certs/torvo.crt under the data directory, none, or only in
// the working directory with no data directory in deploy.conf.
enum class CaFile { kInDataDir, kNone, kOnlyInWorkingDirWithoutDataDir };

TEST(CommunicationsCommand, LibcurlAgainstLocalServers) {
    QX_E2E_REQUIRE_ROOT();
    const TestCertificateAuthority authority("qx-tools test CA");
    const TestCertificateAuthority stranger("another CA");
    const PemIdentity trusted = authority.issueServerIdentity();
    const PemIdentity untrusted = stranger.issueServerIdentity();
    const LocalHttpServer ok(200);
    const LocalHttpServer notFound(404);
    const LocalHttpServer secure(200, &trusted);
    const LocalHttpServer foreign(200, &untrusted);
    const RefusingPort refusing;
    const std::string refusedUrl = "http://127.0.0.1:" + std::to_string(refusing.port()) + "/";
    // Only http and https are spoken: any other scheme is refused before a connection.
    const ListeningPort listener;
    const std::string port = std::to_string(listener.port());

    const struct {
        std::string url;
        CaFile ca;
        long httpCode;
        CURLcode result;
    } cases[] = {
        {ok.url(), CaFile::kInDataDir, 200, CURLE_OK},
        {notFound.url(), CaFile::kInDataDir, 404, CURLE_OK},  // an answer, so a success
        {refusedUrl, CaFile::kInDataDir, 0, CURLE_COULDNT_CONNECT},
        {secure.url(), CaFile::kInDataDir, 200, CURLE_OK},
        {foreign.url(), CaFile::kInDataDir, 0, CURLE_PEER_FAILED_VERIFICATION},
        {secure.url(), CaFile::kNone, 0, CURLE_PEER_FAILED_VERIFICATION},
        {secure.url(), CaFile::kOnlyInWorkingDirWithoutDataDir, 0, CURLE_PEER_FAILED_VERIFICATION},
        {"ftp://127.0.0.1:" + port + "/f", CaFile::kInDataDir, 0, CURLE_UNSUPPORTED_PROTOCOL},
        {"gopher://127.0.0.1:" + port + "/", CaFile::kInDataDir, 0, CURLE_UNSUPPORTED_PROTOCOL},
        {"file:///etc/hostname", CaFile::kInDataDir, 0, CURLE_UNSUPPORTED_PROTOCOL},
    };
    for (const auto& c : cases) {
        ProductTree tree;
        switch (c.ca) {
            case CaFile::kInDataDir:
                tree.writeData("certs/torvo.crt", authority.certificatePem());
                break;
            case CaFile::kNone:
                break;
            case CaFile::kOnlyInWorkingDirWithoutDataDir:
                tree.writeDeployConf("INSTALL_DIR=" + tree.installDir() + "\n");
                tree.write("certs/torvo.crt", authority.certificatePem());
                break;
        }
        const RunResult result =
            tree.runTool(withArgs(urlTest("libcurl", c.url), {"--file_traces"}));
        EXPECT_EQ(result.out, curlReportText(c.url, c.httpCode, c.result)) << c.url;
        EXPECT_EQ(result.exitCode, 0) << c.url;
        EXPECT_FALSE(listener.connected()) << c.url;
        if (c.ca == CaFile::kNone) {
            EXPECT_NE(
                toolLog(tree).find("Cannot open cert file " + tree.dataDir() + "/certs/torvo.crt"),
                std::string::npos);
            // A missing file is no refusal: nothing on standard error.
            EXPECT_EQ(result.err.find("CA certificate"), std::string::npos) << result.err;
        }
    }
}

// Root's test trusts whoever's certificate the CA file holds: one another user may have put at
// its name is not used, and the test runs as without one. libcurl is given the bytes read, so a
// file of root's in a folder a group may write still serves; the communications library opens the
// path itself, so every folder on its way must be one only root can change.
TEST(CommunicationsCommand, CaFileOthersMayHavePutIsNotUsed) {
    QX_E2E_REQUIRE_ROOT();
    constexpr uid_t kOtherUser = 65534;
    const TestCertificateAuthority authority("qx-tools test CA");
    const PemIdentity trusted = authority.issueServerIdentity();
    const LocalHttpServer secure(200, &trusted);
    enum class At { kOthersFile, kOthersLink, kRootsFile, kRootsLink };
    const std::string groupFolder =
        "is writable by a group other than root's without the sticky bit";
    const std::string othersLink = "passes through a link of another user";
    const struct {
        const char* name;
        uid_t folderOwner;
        mode_t folderMode;
        At at;
        // Why each test refuses the file (the walk's reasons go on with the entry they name);
        // empty: the file is used.
        std::string curlReason;
        std::string tyxCommsReason;
    } cases[] = {
        {"another user's file, group folder", 0, 0775, At::kOthersFile, "is owned by another user",
         groupFolder},
        {"another user's link, sticky folder", 0, 01777, At::kOthersLink, othersLink, othersLink},
        {"another user's file in their folder", kOtherUser, 0755, At::kOthersFile,
         "is owned by another user", "is owned by another user"},
        {"root's file, group folder", 0, 0775, At::kRootsFile, "", groupFolder},
        {"root's link, root's folder", 0, 0755, At::kRootsLink, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const std::string type : {"libcurl", "tyxcomms"}) {
            SCOPED_TRACE(type);
            ProductTree tree;
            tree.installTyxComms();
            const std::string folder = tree.dataDir() + "/certs";
            const std::string caFile = folder + "/torvo.crt";
            const std::string elsewhere = tree.write("ca.pem", authority.certificatePem());
            switch (c.at) {
                case At::kOthersFile:
                case At::kRootsFile:
                    tree.writeData("certs/torvo.crt", authority.certificatePem());
                    if (c.at == At::kOthersFile) {
                        ASSERT_EQ(::chown(caFile.c_str(), kOtherUser, kOtherUser), 0);
                    }
                    break;
                case At::kOthersLink:
                case At::kRootsLink:
                    tree.writeData("certs/.keep", "");
                    ASSERT_EQ(::symlink(elsewhere.c_str(), caFile.c_str()), 0);
                    if (c.at == At::kOthersLink) {
                        ASSERT_EQ(::lchown(caFile.c_str(), kOtherUser, kOtherUser), 0);
                    }
                    break;
            }
            ASSERT_EQ(::chown(folder.c_str(), c.folderOwner, 100), 0);
            ASSERT_EQ(::chmod(folder.c_str(), c.folderMode), 0);

            const bool curl = type == "libcurl";
            const std::string& reason = curl ? c.curlReason : c.tyxCommsReason;
            const RunResult result = tree.runTool(urlTest(type, secure.url()));
            const std::string told = "qx-tools: CA certificate not used: " + caFile + " " + reason;
            if (reason.empty()) {
                EXPECT_EQ(result.err.find("CA certificate"), std::string::npos) << result.err;
            } else {
                EXPECT_NE(result.err.find(told), std::string::npos) << told << "\n" << result.err;
            }
            if (curl) {
                EXPECT_EQ(result.out,
                          reason.empty()
                              ? curlReportText(secure.url(), 200, CURLE_OK)
                              : curlReportText(secure.url(), 0, CURLE_PEER_FAILED_VERIFICATION));
            } else {
                const auto options = tree.journalCalls("SetOption");
                if (reason.empty()) {
                    ASSERT_EQ(options.size(), 1u);
                    EXPECT_EQ(options[0]["value"], caFile);
                } else {
                    EXPECT_TRUE(options.empty());
                }
            }
            EXPECT_EQ(readFile(elsewhere), authority.certificatePem());
        }
    }
}

TEST(CommunicationsCommand, LibcurlKeepsCredentialsOutOfOutputAndLog) {
    QX_E2E_REQUIRE_ROOT();
    const LocalHttpServer server(200);
    ProductTree tree;
    const RunResult result = tree.runTool(
        withArgs(urlTest("libcurl", server.url("alice:s3cret-pass")), {"--file_traces"}));
    EXPECT_EQ(result.out, curlReportText(server.url("alice:***"), 200, CURLE_OK));

    // The credentials did reach the server, as an Authorization header.
    ASSERT_EQ(server.requests().size(), 1u);
    const std::string head = server.requests()[0];
    const std::string header = "Authorization: Basic ";
    const std::size_t at = head.find(header);
    ASSERT_NE(at, std::string::npos) << head;
    const std::string token =
        head.substr(at + header.size(), head.find("\r\n", at) - at - header.size());

    const std::string log = toolLog(tree);
    EXPECT_NE(log.find("CURL debug trace: => Send header: GET / HTTP/1.1"), std::string::npos)
        << log;
    EXPECT_NE(log.find("Authorization: Basic ***"), std::string::npos) << log;
    EXPECT_NE(log.find("Enter with url http://alice:***@127.0.0.1:"), std::string::npos) << log;
    EXPECT_EQ(log.find("s3cret-pass"), std::string::npos) << log;
    EXPECT_EQ(log.find(token), std::string::npos) << log;
}

// The bytes of a text that a terminal would act on: C0 controls other than the line end, DEL,
// and bytes outside ASCII (C1 controls, raw or in UTF-8, among them).
std::vector<std::string> terminalControls(const std::string& text) {
    std::vector<std::string> found;
    for (std::size_t at = 0; at < text.size(); ++at) {
        const auto byte = static_cast<unsigned char>(text[at]);
        if ((byte < 0x20 && byte != '\n') || byte >= 0x7f) {
            found.push_back("byte " + std::to_string(byte) + " at " + std::to_string(at));
        }
    }
    return found;
}

// A tested server's bytes reach the terminal (--console_traces) and the log escaped, wherever
// libcurl quotes them: the certificate of an HTTPS server (its issuer's name), the answer's
// headers and its body.
TEST(CommunicationsCommand, ServerBytesReachTracesEscaped) {
    QX_E2E_REQUIRE_ROOT();
    // Set the terminal's title, clear its screen, then the same through C1 controls.
    const std::string title =
        "\x1b]0;TITLE\x07\x1b[2J\x9b"
        "1m\xc2\x9b"
        "2J\x7f";
    const std::string escapedTitle = "\\x1b]0;TITLE\\x07\\x1b[2J\\x9b1m\\xc2\\x9b2J\\x7f";
    // A certificate's name holds characters, not bytes: the C0 controls and DEL alone.
    const TestCertificateAuthority authority("qx-tools CA \x1b]0;TITLE\x07\x1b[2J\x7f");
    const PemIdentity identity = authority.issueServerIdentity();
    LocalHttpServer server(200, &identity);
    LocalHttpAnswer answer;
    answer.headers = "X-Title: " + title + "\r\n";
    answer.body = "hello " + title + "\n";
    server.setAnswer(answer);
    ProductTree tree;
    tree.writeData("certs/torvo.crt", authority.certificatePem());
    const RunResult result = tree.runTool(
        withArgs(urlTest("libcurl", server.url()), {"--console_traces", "--file_traces"}));
    EXPECT_NE(result.out.find("\"HttpCode\": \"200\""), std::string::npos) << result.out;
    const std::string log = toolLog(tree);
    for (const std::string& record :
         {std::string("== Info:  issuer: CN=qx-tools CA \\x1b]0;TITLE\\x07\\x1b[2J\\x7f"),
          "<= Recv header: X-Title: " + escapedTitle,
          "<= Recv data: " + std::to_string(answer.body.size()) + " bytes: hello " +
              escapedTitle.substr(0, 20)}) {
        EXPECT_NE(log.find(record), std::string::npos) << record << "\n" << log;
        EXPECT_NE(result.out.find(record), std::string::npos) << record;
    }
    EXPECT_EQ(terminalControls(result.out), std::vector<std::string>{});
    EXPECT_EQ(terminalControls(log), std::vector<std::string>{});
}

// A large answer's body is traced by its size, with a short head per record: the log grows by
// the records, not by the body.
TEST(CommunicationsCommand, LargeBodyIsTracedByItsSize) {
    QX_E2E_REQUIRE_ROOT();
    LocalHttpServer server(200);
    LocalHttpAnswer answer;
    answer.body.assign(1024 * 1024, 'b');
    answer.bodyRepeats = 48;
    server.setAnswer(answer);
    const std::size_t bodySize = answer.body.size() * answer.bodyRepeats;
    ProductTree tree;
    const RunResult result =
        tree.runTool(withArgs(urlTest("libcurl", server.url()), {"--file_traces"}));
    EXPECT_EQ(result.out, curlReportText(server.url(), 200, CURLE_OK));
    const std::string log = toolLog(tree);
    std::size_t received = 0;
    const std::vector<std::size_t> sizes = receivedDataSizes(log);
    for (const std::size_t size : sizes) {
        received += size;
    }
    EXPECT_EQ(received, bodySize);
    // Each record shows at most 32 bytes of what it received.
    EXPECT_LT(log.size(), sizes.size() * 300) << sizes.size() << " records";
    EXPECT_LT(log.size(), bodySize / 20);
    EXPECT_EQ(log.find(std::string(33, 'b')), std::string::npos);
}

// A password that is a common text (a digit, a letter, a word of the request) leaves host, port
// and path as given in the report and the entry trace: only the user information is replaced.
TEST(CommunicationsCommand, ShortPasswordsLeaveHostPortAndPathAsGiven) {
    QX_E2E_REQUIRE_ROOT();
    const LocalHttpServer server(200);
    const std::string path = "1/a/HTTP/";
    const struct {
        std::string userInfo;
        std::string shown;
    } cases[] = {
        {"alice:1", "alice:***"},
        {"alice:a", "alice:***"},
        {"alice:HTTP", "alice:***"},
        {"alice:alice", "alice:***"},
        {"1", "***"},  // a token
        {"HTTP", "***"},
    };
    for (const auto& c : cases) {
        ProductTree tree;
        const RunResult result = tree.runTool(
            withArgs(urlTest("libcurl", server.url(c.userInfo) + path), {"--file_traces"}));
        const std::string shown = server.url(c.shown) + path;
        EXPECT_EQ(result.out, curlReportText(shown, 200, CURLE_OK)) << c.userInfo;
        // The record's text ends there: the layout's "(file:line)" follows.
        EXPECT_NE(toolLog(tree).find("Enter with url " + shown + " ("), std::string::npos)
            << c.userInfo;
    }
    ASSERT_EQ(server.requests().size(), std::size(cases));
    EXPECT_EQ(server.requests()[0].rfind("GET /" + path + " HTTP/1.1\r\n", 0), 0u)
        << server.requests()[0];
}

TEST(CommunicationsCommand, MissingLibcurlIsTheTestsFailureReport) {
    QX_E2E_REQUIRE_ROOT();
    const std::string url = "http://127.0.0.1:9/";
    const struct {
        bool emptyFile;  // an empty libcurl.so.4, or a library without libcurl's exports
        std::string description;
    } cases[] = {
        {true, "Cannot load libcurl.so.4"},
        {false, "Entry point curl_global_init missing from libcurl.so.4"},
    };
    for (const auto& c : cases) {
        ProductTree tree;
        const std::string folder = tree.root() + "/fake-libs";
        if (c.emptyFile) {
            tree.write("fake-libs/libcurl.so.4", "");
        } else {
            tree.write("fake-libs/libcurl.so.4", readFile(simLibraryPath()));
        }
        tree.setEnv("LD_LIBRARY_PATH", folder);  // searched before the system's folders
        EXPECT_EQ(tree.runTool(urlTest("libcurl", url)).out,
                  reportText({{"URL", url}}, 1, c.description, kNoExtendedCode));
    }
}

TEST(CommunicationsCommand, TyxCommsOutcomesAndCallOrder) {
    QX_E2E_REQUIRE_ROOT();
    const std::string url = "https://updates.example/check";
    const std::vector<std::string> fullRequest = {
        "tyxComms_InitLibrary", "tyxComms_GetCommManager", "CreateRequest",  "GetResult",
        "GetHttpCode",          "GetLastWinErr",           "GetLastErr",     "GetCommState",
        "GetLastLibErr",        "GetLastLibErrMsg",        "GetResponseSize"};
    const auto then = [](std::vector<std::string> calls, const std::vector<std::string>& more) {
        calls.insert(calls.end(), more.begin(), more.end());
        return calls;
    };
    const std::vector<std::string> untilCreate = {"tyxComms_InitLibrary", "tyxComms_GetCommManager",
                                                  "CreateRequest"};
    const json healthyMembers = {{"URL", url},
                                 {"HttpCode", "200"},
                                 {"LastWinErr", "0"},
                                 {"LastErr", "0"},
                                 {"CommState", "TYXMIVO_COMMS_STATE_FINISHED_OK"},
                                 {"LastLibErr", "0"}};
    const struct {
        std::string name;
        json scenario;  // null: the healthy library
        std::string expected;
        std::vector<std::string> calls;
    } cases[] = {
        {"healthy", nullptr, reportText(healthyMembers, 0, "TYXMIVO_COMMS_OK", 0),
         then(fullRequest, {"GetResponseData", "ReleaseRequest", "tyxComms_ReleaseLibrary"})},
        {"transfer failed",
         {{"request",
           {{"result", 32},
            {"httpCode", 0},
            {"lastErr", 5},
            {"lastWinErr", 111},
            {"commState", 10},
            {"lastLibErr", 7},
            {"lastLibErrMsg", "Failed to connect"},
            {"body", ""}}}},
         reportText({{"URL", url},
                     {"HttpCode", "0"},
                     {"LastWinErr", "111"},
                     {"LastErr", "5"},
                     {"CommState", "TYXMIVO_COMMS_STATE_FINISHED_ERROR"},
                     {"LastLibErr", "7"},
                     {"LastLibErrMsg", "Failed to connect"}},
                    1, "TYXMIVO_COMMS_ERR_NET", 32),
         then(fullRequest, {"ReleaseRequest", "tyxComms_ReleaseLibrary"})},
        {"unknown state and result",
         {{"request", {{"result", 37}, {"commState", 12}}}},
         reportText({{"URL", url},
                     {"HttpCode", "200"},
                     {"LastWinErr", "0"},
                     {"LastErr", "0"},
                     {"CommState", "Unknown state"},
                     {"LastLibErr", "0"}},
                    1, "Unknown communications error", 37),
         then(fullRequest, {"GetResponseData", "ReleaseRequest", "tyxComms_ReleaseLibrary"})},
        {"CreateRequest failed, request handed out",
         {{"createRequest", 6}},
         reportText({{"URL", url}}, 1, "TYXMIVO_COMMS_ERR_COULD_NOT_CREATE_LIBRARY_JOB", 6),
         then(untilCreate, {"ReleaseRequest", "tyxComms_ReleaseLibrary"})},
        {"CreateRequest failed, no request",
         {{"createRequest", 29}, {"request", nullptr}},
         reportText({{"URL", url}}, 1, "TYXMIVO_COMMS_ERR_PROXY_ERROR", 29),
         then(untilCreate, {"tyxComms_ReleaseLibrary"})},
        {"CreateRequest succeeded without a request",
         {{"request", nullptr}},
         reportText({{"URL", url}}, 1, "TYXMIVO_COMMS_ERR_GENERAL", 2),
         then(untilCreate, {"tyxComms_ReleaseLibrary"})},
        {"no manager",
         {{"manager", false}},
         reportText({{"URL", url}}, 1, "TYXMIVO_COMMS_ERR_GENERAL", 2),
         {"tyxComms_InitLibrary", "tyxComms_GetCommManager", "tyxComms_ReleaseLibrary"}},
        {"initialisation refused",
         {{"initLibrary", false}},
         reportText({{"URL", url}}, 1, "tyxComms_InitLibrary() return false", kNoExtendedCode),
         {"tyxComms_InitLibrary"}},
    };
    for (const auto& c : cases) {
        ProductTree tree;
        tree.installTyxComms();
        if (!c.scenario.is_null()) {
            tree.setTyxCommsScenario(c.scenario);
        }
        EXPECT_EQ(tree.runTool(urlTest("tyxcomms", url)).out, c.expected) << c.name;
        EXPECT_EQ(tyxCommsCalls(tree), c.calls) << c.name;
        for (const json& line : tree.journal()) {
            EXPECT_FALSE(line.contains("error")) << c.name << ": " << line.dump();
            if (line.value("call", "") == "tyxComms_ReleaseLibrary") {
                EXPECT_EQ(line["openRequests"], 0) << c.name;  // the request went first
            }
        }
    }
}

TEST(CommunicationsCommand, TyxCommsGetsTheCaFileAndTheUrl) {
    QX_E2E_REQUIRE_ROOT();
    ProductTree tree;
    tree.installTyxComms();
    const std::string caFile = tree.writeData("certs/torvo.crt", "test CA\n");
    const std::string url = "http://bob:hunter2@127.0.0.1:8080/status";
    const RunResult result = tree.runTool(withArgs(urlTest("tyxcomms", url), {"--file_traces"}));
    EXPECT_NE(result.out.find("\"URL\": \"http://bob:***@127.0.0.1:8080/status\""),
              std::string::npos)
        << result.out;

    EXPECT_EQ(tyxCommsCalls(tree)[2], "SetOption");
    const auto options = tree.journalCalls("SetOption");
    ASSERT_EQ(options.size(), 1u);
    EXPECT_EQ(options[0]["option"], 18);
    EXPECT_EQ(options[0]["value"], caFile);
    EXPECT_EQ(options[0]["size"], caFile.size() + 1);
    EXPECT_EQ(options[0]["terminated"], true);
    const auto requests = tree.journalCalls("CreateRequest");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]["action"], 1);
    EXPECT_EQ(requests[0]["mode"], 1);
    EXPECT_EQ(requests[0]["url"], "http://<redacted>@127.0.0.1:8080/status");
    EXPECT_EQ(toolLog(tree).find("hunter2"), std::string::npos);
}

TEST(CommunicationsCommand, MissingTyxCommsLibraryOrEntryPoint) {
    QX_E2E_REQUIRE_ROOT();
    const std::string url = "http://127.0.0.1/";
    for (const std::string missing :
         {"", "tyxComms_InitLibrary", "tyxComms_GetCommManager", "tyxComms_ReleaseLibrary"}) {
        ProductTree tree;
        const std::string path = tree.installDir() + "/lib/libtyxcomms.so";
        std::string description = "Cannot load the communications library " + path;
        if (!missing.empty()) {
            tree.installTyxComms(tyxCommsLibraryPath(missing));
            description =
                "Entry point " + missing + " missing from the communications library " + path;
        }
        EXPECT_EQ(tree.runTool(urlTest("tyxcomms", url)).out,
                  reportText({{"URL", url}}, 1, description, kNoExtendedCode))
            << missing;
        EXPECT_TRUE(tyxCommsCalls(tree).empty()) << missing;
    }
}

// The communications library runs with the tool's rights: a file someone else could have
// changed is not loaded, and the test says so as for a missing library.
TEST(CommunicationsCommand, TyxCommsOthersCouldChangeIsNotLoaded) {
    QX_E2E_REQUIRE_ROOT();
    const std::string url = "http://127.0.0.1/";
    const struct {
        const char* what;
        uid_t owner;
        gid_t group;
        mode_t mode;
    } cases[] = {
        {"writable by others", 0, 0, 0646},
        {"writable by its group, not root's", 0, 65534, 0664},
        {"another user's", 65534, 65534, 0755},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ProductTree tree;
        tree.installTyxComms();
        const std::string path = tree.installDir() + "/lib/libtyxcomms.so";
        ASSERT_EQ(::chown(path.c_str(), c.owner, c.group), 0);
        ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
        EXPECT_EQ(tree.runTool(urlTest("tyxcomms", url)).out,
                  reportText({{"URL", url}}, 1, "Cannot load the communications library " + path,
                             kNoExtendedCode));
        EXPECT_TRUE(tyxCommsCalls(tree).empty());
    }
}

// The loader looks beside the library for the libraries it needs: from a folder others may add
// to, sticky or not, nothing is loaded (the kit beside it neither).
TEST(CommunicationsCommand, TyxCommsInAFolderOthersMayAddToIsNotLoaded) {
    QX_E2E_REQUIRE_ROOT();
    const std::string url = "http://127.0.0.1/";
    ProductTree tree;
    tree.installTyxComms();
    const std::string lib = tree.installDir() + "/lib";
    ASSERT_EQ(::chmod(lib.c_str(), 01777), 0);
    const std::string out = tree.runTool(urlTest("tyxcomms", url)).out;
    EXPECT_NE(
        out.find(reportText({{"URL", url}}, 1,
                            "Cannot load the communications library " + lib + "/libtyxcomms.so",
                            kNoExtendedCode)),
        std::string::npos)
        << out;
    EXPECT_TRUE(tyxCommsCalls(tree).empty());
}

// An installer run with umask 002 leaves the library and the folders above it writable by
// root's group only, which is root's own: the library loads.
TEST(CommunicationsCommand, TyxCommsInstalledWithUmask002Loads) {
    QX_E2E_REQUIRE_ROOT();
    ProductTree tree;
    tree.installTyxComms();
    for (const std::string& entry : {tree.installDir(), tree.installDir() + "/lib",
                                     tree.installDir() + "/lib/libtyxcomms.so"}) {
        ASSERT_EQ(::chown(entry.c_str(), 0, 0), 0) << entry;
        ASSERT_EQ(::chmod(entry.c_str(), 0775), 0) << entry;
    }
    tree.runTool(urlTest("tyxcomms", "http://127.0.0.1/"));
    const std::vector<std::string> calls = tyxCommsCalls(tree);
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front(), "tyxComms_InitLibrary");
}

}  // namespace
}  // namespace qx::test::e2e
