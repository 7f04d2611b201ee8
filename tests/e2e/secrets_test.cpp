// No secret leaves the tool: every command that starts the kit (which takes the caller key and
// hands the agent a caller token), the VPN login with its password and URL tests with
// credentials in the URL run with every trace on, and neither standard output nor standard
// error, the tool's log, the stand-ins' journals nor any file under the product tree holds a
// secret, as text, in Base64 or in hexadecimal (either case). The settings file that holds
// the keys is the one file left out. The stand-ins journal the caller token's member and
// members whose name holds "pass" as "<redacted>" and a URL's user information likewise, so a
// secret in a journal can only have come through another channel, such as the tool's traces
// that the kit records. URL tests run again with credentials in each form and place libcurl
// may show or send them: over HTTP/2, for a scheme the test refuses, in a proxy variable, with
// characters that end a URL in prose, as a token alone, with a control character in the user
// or the password. A server that sends them back in its header fields, and a request head
// libcurl sends in pieces cut inside the Authorization value, get no piece of them into the
// log. The URL's password leaves the process list before the transfer starts.
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/caller_token_maker.h"
#include "e2e/expected_documents.h"
#include "e2e/harness.h"
#include "e2e/http2_server.h"
#include "e2e/local_http_server.h"
#include "e2e/test_certificates.h"
#include "e2e/tool_log.h"

namespace qx::test::e2e {
namespace {

namespace fs = std::filesystem;

const std::vector<std::string> kAllTraces = {"--file_traces", "--console_traces",
                                             "--verbose_traces"};

// A URL test of the tool (libcurl unless another --type word is given) with every trace on.
RunResult runUrlTest(ProductTree& tree, const std::string& url,
                     const std::string& type = "libcurl") {
    std::vector<std::string> args = {
        "--communications", "--connectivitytest", "--type", type, "--url", url};
    args.insert(args.end(), kAllTraces.begin(), kAllTraces.end());
    return tree.runTool(args);
}

struct Secret {
    std::string label;
    std::string text;
};

std::string base64(const std::string& bytes) {
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                       reinterpret_cast<const unsigned char*>(bytes.data()),
                                       static_cast<int>(bytes.size()));
    out.resize(static_cast<size_t>(length));
    return out;
}

std::string fromBase64(const std::string& text) {
    std::string out(3 * (text.size() / 4) + 3, '\0');
    const int length = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                       reinterpret_cast<const unsigned char*>(text.data()),
                                       static_cast<int>(text.size()));
    // EVP_DecodeBlock counts the padding as zero bytes.
    size_t padding = 0;
    for (size_t i = text.size(); i > 0 && text[i - 1] == '='; --i) {
        ++padding;
    }
    out.resize(length > 0 ? static_cast<size_t>(length) - padding : 0);
    return out;
}

std::string hex(const std::string& bytes, const char* digits) {
    std::string out;
    for (const unsigned char byte : bytes) {
        out += digits[byte >> 4];
        out += digits[byte & 15];
    }
    return out;
}

// Every byte as "%" and two hexadecimal digits.
std::string percentEncoded(const std::string& text, const char* digits = "0123456789ABCDEF") {
    std::string out;
    for (const unsigned char c : text) {
        out += "%" + hex(std::string(1, static_cast<char>(c)), digits);
    }
    return out;
}

// The forms a secret may leak in: the text, its Base64 (also without its "=" padding), its
// hexadecimal and its percent-encoding in both cases. A text that is not the same inside a
// JSON string also in its escaped form there.
std::vector<std::pair<std::string, std::string>> formsOf(const Secret& secret) {
    std::vector<std::pair<std::string, std::string>> forms = {
        {secret.label, secret.text},
        {secret.label + " in Base64", base64(secret.text)},
        {secret.label + " in hexadecimal", hex(secret.text, "0123456789abcdef")},
        {secret.label + " in HEXADECIMAL", hex(secret.text, "0123456789ABCDEF")}};
    const std::string base64Text = base64(secret.text);
    const std::string unpadded = base64Text.substr(0, base64Text.find('='));
    if (unpadded != base64Text) {
        forms.push_back({secret.label + " in Base64 without padding", unpadded});
    }
    forms.push_back({secret.label + " percent-encoded", percentEncoded(secret.text)});
    forms.push_back({secret.label + " percent-encoded in lower case",
                     percentEncoded(secret.text, "0123456789abcdef")});
    try {
        const std::string quoted = nlohmann::json(secret.text).dump();
        const std::string escaped = quoted.substr(1, quoted.size() - 2);
        if (escaped != secret.text) {
            forms.push_back({secret.label + " escaped in JSON", escaped});
        }
    } catch (const nlohmann::json::exception&) {
        // bytes that are not UTF-8: no JSON string holds them as they are
    }
    return forms;
}

// Everything a run may have left behind that is not the settings file or the communications
// library's scenario, which a test writes (in the URL rows it quotes the URL).
struct Evidence {
    std::vector<std::pair<std::string, std::string>> places;  // (where, text)
};

void addTreeFiles(const ProductTree& tree, Evidence& evidence) {
    const fs::path settings = fs::path(tree.etcDir()) / "qx-tools.conf";
    const fs::path tyxCommsScenario = fs::path(tree.root()) / "tyxcomms-scenario.json";
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(
             tree.root(), fs::directory_options::skip_permission_denied, error);
         it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (error) {
            break;
        }
        if (it->is_regular_file() && !fs::equivalent(it->path(), settings, error) &&
            it->path() != tyxCommsScenario) {
            evidence.places.push_back({it->path().string(), readFile(it->path().string())});
        }
    }
}

// A command line and what it needs besides the healthy agent.
struct SecretRun {
    std::string name;  // a test name: letters and digits
    std::vector<std::string> args;
    std::function<void(ProductTree&)> prepare;  // may be empty
};

// "<form> in <place>" for every form of every secret found somewhere.
std::vector<std::string> findings(const Evidence& evidence, const std::vector<Secret>& secrets) {
    std::vector<std::string> found;
    for (const Secret& secret : secrets) {
        EXPECT_GE(secret.text.size(), 8u) << secret.label << ": too short to search for";
        for (const auto& [form, text] : formsOf(secret)) {
            for (const auto& [where, content] : evidence.places) {
                if (content.find(text) != std::string::npos) {
                    found.push_back(form + " in " + where);
                }
            }
        }
    }
    return found;
}

// The search itself: each form of a secret is found, wherever it stands in a text (Base64
// with its padding is found without it too).
TEST(Secrets, SearchFindsEveryForm) {
    const Secret secret{"key", "Zz~_0a1B2c3D4e5F"};
    const Secret quoted{"password", "pa\"ss\\word"};
    for (const Secret& searched : {secret, quoted}) {
        for (const auto& [form, text] : formsOf(searched)) {
            const Evidence evidence{{{"log", "before " + text + " after"}}};
            const std::vector<std::string> found = findings(evidence, {searched});
            EXPECT_NE(std::find(found.begin(), found.end(), form + " in log"), found.end()) << form;
        }
    }
    EXPECT_EQ(formsOf(secret).size(), 7u);
    EXPECT_EQ(formsOf(quoted).back().second, "pa\\\"ss\\\\word");
    EXPECT_EQ(formsOf(secret)[1].second, "Wnp+XzBhMUIyYzNENGU1Rg==");
    EXPECT_EQ(formsOf(secret)[2].second, "5a7a7e5f306131423263334434653546");
    EXPECT_EQ(formsOf(secret)[3].second, "5A7A7E5F306131423263334434653546");
    EXPECT_EQ(formsOf(secret)[4].second, "Wnp+XzBhMUIyYzNENGU1Rg");
    EXPECT_EQ(formsOf(secret)[5].second.substr(0, 12), "%5A%7A%7E%5F");
    EXPECT_EQ(formsOf(secret)[6].second.substr(0, 12), "%5a%7a%7e%5f");
}

// Stand for the secrets made fresh by each case.
const std::string kVpnPassword = "{VPN password}";
const std::string kCredentialUrl = "{URL with credentials}";

// One row per kind of command; every one of them starts the kit with the caller key.
const std::vector<SecretRun> kSecretRuns = {
    {"Status", {"--status"}, {}},
    {"StatusFull", {"--statusfull"}, {}},
    {"ProductPaths", {"--productpaths"}, {}},
    {"Adiag", {"--adiag"}, {}},
    {"ExcludedPaths", {"--getexcludedpaths"}, {}},
    {"Statistics", {"--statistics"}, {}},
    {"Version", {"--version"}, {}},
    {"Isolation", {"--isolation", "--isolate", "TRUE"}, {}},
    {"ProtectionAgent", {"--protectionagent", "--debugtraces", "TRUE"}, {}},
    {"AdvancedProtections", {"--advancedprotections", "--globalaudit", "--get"}, {}},
    {"ProductConfiguration", {"--productcfg", "--customid", "--get"}, {}},
    {"Reports", {"--report", "--showall"}, {}},
    {"Quarantine", {"--quarantine", "--all"}, {}},
    {"Whitemark", {"--whitemark", "--change", "--id", "7", "--file", "/x"}, {}},
    {"Actions", {"--actions", "--killprocess", "--md5", "abc", "--puid", "9"}, {}},
    {"Antivirus", {"--antivirus", "--asktouser", "--get"}, {}},
    {"UrlFiltering", {"--urlfiltering", "--protection", "--get"}, {}},
    {"ScheduledAnalyses", {"--scheduledanalysis", "--actiontype", "--get"}, {}},
    {"Scan", {"--scan", "--name", "N", "--path", "/p"}, {}},
    {"VpnLogin", {"--vpn", "--login", "--user", "me@vpn", "--pass", kVpnPassword}, {}},
    {"VpnLoginRefused",
     {"--vpn", "--login", "--user", "me@vpn", "--pass", kVpnPassword},
     [](ProductTree& tree) {
         tree.answerRequests({{"CMD", "CMD_VPN"}}, {{{"rc", 31}}});
     }},
    {"ConnectivityLibcurl",
     {"--communications", "--connectivitytest", "--type", "libcurl", "--url", kCredentialUrl},
     {}},
    {"WatchdogDebugTraces",
     {"--watchdog", "--debugtraces", "TRUE"},
     [](ProductTree& tree) {
         tree.writeData("watchdog/cfgFile.cfg",
                        R"({"ProtectionSettings": {"WatchdogService": {"DebugTraces": false}}})");
     }},
    // ui.dat is enciphered with the user-interface key.
    {"UserInterfaceDebugTraces",
     {"--userinterface", "--debugtraces", "true"},
     [](ProductTree& tree) { tree.writeData("catalogs/product/.keep", ""); }},
    {"ConnectivityTyxComms",
     {"--communications", "--connectivitytest", "--type", "tyxcomms", "--url", kCredentialUrl},
     [](ProductTree& tree) { tree.installTyxComms(); }},
};

void PrintTo(const SecretRun& run, std::ostream* out) { *out << run.name; }

class SecretsTest : public ::testing::TestWithParam<SecretRun> {};

TEST_P(SecretsTest, NoKeyTokenPasswordOrUrlCredentialReachesAnyOutput) {
    QX_E2E_REQUIRE_ROOT();
    const SecretRun& run = GetParam();
    const std::string vpnPassword = "vpn-" + randomHexKey().substr(0, 20);
    const std::string urlUser = "u" + randomHexKey().substr(0, 8);
    const std::string urlPassword = "url-" + randomHexKey().substr(0, 20);
    const LocalHttpServer server(200);

    ProductTree tree;
    if (run.prepare) {
        run.prepare(tree);
    }
    std::vector<std::string> args;
    for (const std::string& word : run.args) {
        args.push_back(word == kVpnPassword     ? vpnPassword
                       : word == kCredentialUrl ? server.url(urlUser + ":" + urlPassword)
                                                : word);
    }
    args.insert(args.end(), kAllTraces.begin(), kAllTraces.end());
    const std::time_t before = std::time(nullptr);
    const RunResult result = tree.runUnrestricted(args);
    const std::time_t after = std::time(nullptr);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    // The traces were on and the kit was started with a valid token.
    EXPECT_FALSE(toolLog(tree).empty());
    ASSERT_FALSE(tree.journalCalls("DoInitialize").empty());
    EXPECT_EQ(tree.journalCalls("DoInitialize")[0]["tokenValid"], true);

    std::vector<Secret> secrets = {
        {"caller key", tree.callerKey()},
        {"default client key", tree.defaultClientKey()},
        {"user-interface key", tree.uiConfigKey()},
        {"VPN password", vpnPassword},
        {"URL password", urlPassword},
        {"URL user information", urlUser + ":" + urlPassword},
    };
    // The caller token the tool made, for any second the run lasted, and its bytes.
    for (std::time_t when = before - 1; when <= after + 1; ++when) {
        const std::string token = makeCallerToken(tree.callerKey(), when);
        ASSERT_FALSE(token.empty());
        secrets.push_back({"caller token", token});
        secrets.push_back({"caller token bytes", fromBase64(token)});
    }

    Evidence evidence;
    evidence.places.push_back({"standard output", result.out});
    evidence.places.push_back({"standard error", result.err});
    addTreeFiles(tree, evidence);  // the tool's log and the journals among them
    EXPECT_EQ(findings(evidence, secrets), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Commands, SecretsTest, ::testing::ValuesIn(kSecretRuns),
                         [](const auto& info) { return info.param.name; });

// The VPN password stays off the process list for the whole run: while the login waits on a
// slow agent, the tool's command line does not hold it.
TEST(Secrets, VpnPasswordLeavesTheCommandLineOnceRead) {
    QX_E2E_REQUIRE_ROOT();
    const std::string password = "vpn-" + randomHexKey().substr(0, 20);
    ProductTree tree;
    tree.answerRequests({{"CMD", "CMD_VPN"}}, {{{"rc", 0}, {"delayMs", 2000}}});
    const std::string tool = unrestrictedToolPath();
    bool wiped = false;
    bool loginStillWaiting = false;
    tree.whileRunning([&](pid_t pid) {
        const std::string cmdlinePath = "/proc/" + std::to_string(pid) + "/cmdline";
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline) {
            const std::string cmdline = readFile(cmdlinePath);
            // Before the exec the child is still this test's process; after its end, empty.
            if (cmdline.rfind(tool + '\0', 0) == 0 && cmdline.find("--pass") != std::string::npos &&
                cmdline.find(password) == std::string::npos) {
                wiped = true;
                loginStillWaiting = tree.journalText().find("CMD_VPN") == std::string::npos &&
                                    processState(pid) != 'Z';
                return;
            }
            const char state = processState(pid);
            if (state == 'Z' || state == '?') {
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    const RunResult result = tree.runUnrestricted(
        {"--vpn", "--login", "--user", "me@vpn", "--pass", password, "--file_traces"});
    EXPECT_EQ(result.out, kResultOkText);
    EXPECT_TRUE(wiped);
    EXPECT_TRUE(loginStillWaiting);
    ASSERT_EQ(tree.journalCalls("DoCommandEx").size(), 1u);
    EXPECT_EQ(tree.journalCalls("DoCommandEx")[0]["rc"], 0);
}

// The words of a /proc/<pid>/cmdline text.
std::vector<std::string> commandLineWords(const std::string& cmdline) {
    std::vector<std::string> words;
    std::size_t at = 0;
    while (at < cmdline.size()) {
        const std::size_t end = std::min(cmdline.find('\0', at), cmdline.size());
        words.push_back(cmdline.substr(at, end - at));
        at = end + 1;
    }
    return words;
}

// The URL's credentials leave the process list before anything connects: while the server
// holds its answer, the tool's --url word is the URL as the report shows it, or wiped when
// that would not fit in it.
TEST(Secrets, UrlPasswordLeavesTheCommandLineBeforeTheTransfer) {
    QX_E2E_REQUIRE_ROOT();
    const std::string longPassword = "url-" + randomHexKey().substr(0, 20);
    LocalHttpServer server(200);
    const struct {
        std::string password;
        std::string shownWord;  // the word after --url during the transfer
    } cases[] = {
        {longPassword, server.url("alice:***")}, {"1", ""},  // "alice:***" is longer than "alice:1"
    };
    const std::string tool = toolPath();
    for (const auto& c : cases) {
        ProductTree tree;
        const std::string url = server.url("alice:" + c.password);
        std::vector<std::string> words;
        bool transferRunning = false;
        server.holdAnswers();
        const std::size_t before = server.requests().size();
        tree.whileRunning([&](pid_t pid) {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (std::chrono::steady_clock::now() < deadline) {
                if (server.requests().size() > before) {
                    words = commandLineWords(readFile("/proc/" + std::to_string(pid) + "/cmdline"));
                    transferRunning = processState(pid) != 'Z';
                    break;
                }
                const char state = processState(pid);
                if (state == 'Z' || state == '?') {
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            server.releaseAnswers();
        });
        const RunResult result = tree.runTool({"--communications", "--connectivitytest", "--type",
                                               "libcurl", "--url", url, "--file_traces"});
        server.releaseAnswers();
        EXPECT_NE(result.out.find("\"HttpCode\": \"200\""), std::string::npos) << result.out;
        EXPECT_TRUE(transferRunning) << c.password;
        ASSERT_GE(words.size(), 7u) << c.password;
        EXPECT_EQ(words[0], tool);
        EXPECT_EQ(words[5], "--url");
        EXPECT_EQ(words[6], c.shownWord) << c.password;
        for (const std::string& word : words) {
            EXPECT_EQ(word.find("alice:" + c.password), std::string::npos) << word;
            if (c.password == longPassword) {
                EXPECT_EQ(word.find(c.password), std::string::npos) << word;
            }
        }
        EXPECT_EQ(words.back(), "--file_traces");
    }
}

// A command line and what its document shows, for the process-list cases.
struct CommandLineRun {
    std::string name;
    bool shipped;  // qx-tools, else qx-tools-unrestricted
    std::vector<std::string> args;
    std::string option;   // the secret option
    std::string printed;  // a piece of the document: the command read the taken copy
};

const std::string kSecretUrl = "{URL with credentials}";
const std::string kSecretPassword = "{VPN password}";

// Secret words leave the process list before the tool does anything else: the stand-in kit
// reads the tool's /proc/self/cmdline while it initialises, after tracing has started and
// before any command runs. The word after the option is zeros then, on command lines whose
// command reads it and on those whose command never does, in both builds.
TEST(Secrets, SecretWordsAreOffTheCommandLineBeforeTheKitStarts) {
    QX_E2E_REQUIRE_ROOT();
    LocalHttpServer server(200);
    const std::string urlPassword = "url-" + randomHexKey().substr(0, 20);
    const std::string vpnPassword = "vpn-" + randomHexKey().substr(0, 20);
    const std::string url = server.url("alice:" + urlPassword);
    const std::string connected = "\"CONNECTED\": true";
    const std::vector<CommandLineRun> runs = {
        {"UrlTest",
         true,
         {"--communications", "--connectivitytest", "--type", "libcurl", "--url", kSecretUrl},
         "--url",
         "\"HttpCode\": \"200\""},
        {"ServiceTestWithUrl",
         true,
         {"--communications", "--connectivitytest", "--type", "service", "--url", kSecretUrl},
         "--url",
         connected},
        {"InternetStatusWithUrl",
         true,
         {"--communications", "--internetstatus", "--url", kSecretUrl},
         "--url",
         "\"RESULT\": true"},
        {"HelpWithUrl", true, {"--help", "--url", kSecretUrl}, "--url", "--communications"},
        {"VpnLogin",
         false,
         {"--vpn", "--login", "--user", "me@vpn", "--pass", kSecretPassword},
         "--pass",
         "\"RESULT\": \"OK\""},
        // --user's value is the word "--pass", and the password is the word after it
        {"VpnLoginUserNamedPass",
         false,
         {"--vpn", "--login", "--user", "--pass", kSecretPassword},
         "--pass",
         "\"RESULT\": \"OK\""},
        {"VpnLoginRefusedByTheShippedTool",
         true,
         {"--vpn", "--login", "--user", "me@vpn", "--pass", kSecretPassword},
         "--pass",
         "Command is not allowed"},
    };
    for (const CommandLineRun& run : runs) {
        SCOPED_TRACE(run.name);
        ProductTree tree;
        tree.setScenario(
            {{"initialize", {{"rc", 0}, {"recordCommandLine", true}}}, {"useDefaults", true}});
        std::vector<std::string> args;
        for (const std::string& word : run.args) {
            args.push_back(word == kSecretUrl ? url : word == kSecretPassword ? vpnPassword : word);
        }
        args.push_back("--file_traces");
        const RunResult result = run.shipped ? tree.runTool(args) : tree.runUnrestricted(args);
        EXPECT_NE(result.out.find(run.printed), std::string::npos) << result.out;

        const auto initializations = tree.journalCalls("DoInitialize");
        ASSERT_EQ(initializations.size(), 1u);
        const std::vector<std::string> words =
            commandLineWords(initializations[0].at("commandLine").get<std::string>());
        ASSERT_FALSE(words.empty());
        EXPECT_EQ(words[0], run.shipped ? toolPath() : unrestrictedToolPath());
        EXPECT_EQ(words.back(), "--file_traces");  // the whole command line was read
        const auto option = std::find(words.begin(), words.end(), run.option);
        ASSERT_NE(option, words.end());
        ASSERT_NE(option + 1, words.end());
        EXPECT_EQ(option[1], "");  // zeros where the value stood
        for (const std::string& word : words) {
            EXPECT_EQ(word.find(urlPassword), std::string::npos) << word;
            EXPECT_EQ(word.find(vpnPassword), std::string::npos) << word;
        }
    }
}

// The spelling --url=... and --pass=..., which the option reader refuses, is on the process list
// all the same: the whole word is zeros before the kit starts, and the command runs as it does
// with any other word there (here with a harmless one), the secret in no output.
TEST(Secrets, JoinedSecretWordsAreOffTheCommandLineAndTheCommandUnchanged) {
    QX_E2E_REQUIRE_ROOT();
    const std::string password = "pw-" + randomHexKey().substr(0, 20);
    const struct {
        const char* name;
        bool shipped;
        std::vector<std::string> before;  // the words before the secret one
        std::string option;
    } runs[] = {
        {"--url=", true, {"--communications", "--internetstatus"}, "--url="},
        {"--pass=", false, {"--vpn", "--login", "--user", "me@vpn"}, "--pass="},
    };
    for (const auto& run : runs) {
        SCOPED_TRACE(run.name);
        std::vector<RunResult> results;
        for (const std::string& value : {"http://alice:" + password + "@h/", std::string("x")}) {
            ProductTree tree;
            tree.setScenario(
                {{"initialize", {{"rc", 0}, {"recordCommandLine", true}}}, {"useDefaults", true}});
            const std::vector<std::string> args =
                withArgs(run.before, {run.option + value, "--file_traces"});
            results.push_back(run.shipped ? tree.runTool(args) : tree.runUnrestricted(args));
            const auto initializations = tree.journalCalls("DoInitialize");
            ASSERT_EQ(initializations.size(), 1u);
            const std::vector<std::string> words =
                commandLineWords(initializations[0].at("commandLine").get<std::string>());
            // Zeros where the word stood: as many empty words as it had bytes and its NUL.
            const std::size_t length = run.option.size() + value.size();
            ASSERT_EQ(words.size(), 1 + run.before.size() + (length + 1) + 1);
            EXPECT_EQ(words[run.before.size()], run.before.back());
            for (std::size_t i = run.before.size() + 1; i + 1 < words.size(); ++i) {
                EXPECT_EQ(words[i], "");
            }
            EXPECT_EQ(words.back(), "--file_traces");
            for (const std::string& text :
                 {results.back().out, results.back().err, toolLog(tree), tree.journalText()}) {
                EXPECT_EQ(text.find(password), std::string::npos) << text;
            }
        }
        EXPECT_EQ(results[0].out, results[1].out);
        EXPECT_EQ(results[0].exitCode, results[1].exitCode);
    }
}

// A fresh credential of `length` characters (hexadecimal after the first two).
std::string longSecret(const std::string& start, std::size_t length) {
    std::string secret = start;
    while (secret.size() < length) {
        secret += randomHexKey();
    }
    return secret.substr(0, length);
}

// "<form> (64 characters from N) in <place>" for every 64-character piece of a secret, taken
// every 32 characters, found somewhere: a cut record shows the start of a credential, an
// echo any piece of it.
std::vector<std::string> pieceFindings(const Evidence& evidence,
                                       const std::vector<Secret>& secrets) {
    constexpr std::size_t kPiece = 64;
    std::vector<std::string> found;
    for (const Secret& secret : secrets) {
        for (std::size_t at = 0; at + kPiece <= secret.text.size(); at += kPiece / 2) {
            const std::string piece = secret.text.substr(at, kPiece);
            for (const auto& [where, content] : evidence.places) {
                if (content.find(piece) != std::string::npos) {
                    found.push_back(secret.label + " (64 characters from " + std::to_string(at) +
                                    ") in " + where);
                }
            }
        }
    }
    return found;
}

// Where a long credential goes, so that libcurl quotes it in a message it cuts short.
enum class LongCredentialPlace {
    kProxySyntax,   // a proxy variable libcurl cannot read (its port is out of range)
    kProxyScheme,   // a proxy variable with a scheme libcurl does not proxy through
    kProxyInfo,     // a usable proxy variable, longer than libcurl's informational messages
    kUrlToken,      // a token as the URL's user, longer than those messages
    kHttp2Password  // the URL's password over HTTP/2, whose header records libcurl quotes
};

struct LongCredentialRun {
    std::string name;
    LongCredentialPlace place;
    std::size_t length;
    std::string cutRecord;  // the cut message as the log holds it, up to the mask
};

const std::vector<LongCredentialRun> kLongCredentialRuns = {
    {"ProxyPasswordWithAnInvalidPort", LongCredentialPlace::kProxySyntax, 300,
     "== Info: Unsupported proxy syntax in '***"},
    {"ProxyWithAMistypedScheme", LongCredentialPlace::kProxyScheme, 300,
     "== Info: Unsupported proxy scheme for 'ftp://pu:***"},
    {"ProxyPasswordLongerThanAnInfoMessage", LongCredentialPlace::kProxyInfo, 2100,
     "== Info: Uses proxy env variable http_proxy == 'http://pu:***"},
    {"TokenLongerThanAnInfoMessage", LongCredentialPlace::kUrlToken, 2200,
     "== Info: Server auth using Basic with user '***"},
    {"Http2PasswordLongerThanAnInfoMessage", LongCredentialPlace::kHttp2Password, 1600,
     "== Info: h2h3 [authorization: Basic ***"},
};

void PrintTo(const LongCredentialRun& run, std::ostream* out) { *out << run.name; }

class LongCredentialsTest : public ::testing::TestWithParam<LongCredentialRun> {};

// libcurl cuts its messages (at 256 bytes for errors, 2048 for the rest), and one that quotes a
// long credential keeps its start: the mask takes that start too, whichever form it has (as
// written, the Base64 of HTTP Basic), so no 64 characters of it reach any output.
TEST_P(LongCredentialsTest, CutMessagesKeepNoPieceOfTheCredential) {
    QX_E2E_REQUIRE_ROOT();
    const LongCredentialRun& run = GetParam();
    if (run.place == LongCredentialPlace::kHttp2Password && Http2Server::programPath().empty()) {
        GTEST_SKIP() << "nghttpd (Debian package nghttp2-server) is not installed";
    }
    const std::string secret =
        longSecret(run.place == LongCredentialPlace::kUrlToken ? "Tk" : "Pw", run.length);
    const LocalHttpServer server(200);
    const TestCertificateAuthority authority("qx-tools test CA");
    std::unique_ptr<Http2Server> http2;
    ProductTree tree;
    std::string url = "http://qx-tools.invalid/";
    std::string user = "pu";
    const std::string proxyAddress = "@127.0.0.1:" + std::to_string(server.port());
    switch (run.place) {
        case LongCredentialPlace::kProxySyntax:
            tree.setEnv("http_proxy", "http://pu:" + secret + "@127.0.0.1:99999");
            break;
        case LongCredentialPlace::kProxyScheme:
            tree.setEnv("http_proxy", "ftp://pu:" + secret + proxyAddress);
            break;
        case LongCredentialPlace::kProxyInfo:
            tree.setEnv("http_proxy", "http://pu:" + secret + proxyAddress);
            break;
        case LongCredentialPlace::kUrlToken:
            url = server.url(secret);
            user = secret;
            break;
        case LongCredentialPlace::kHttp2Password:
            http2 = std::make_unique<Http2Server>(authority.issueServerIdentity());
            tree.writeData("certs/torvo.crt", authority.certificatePem());
            url = http2->url("alice:" + secret);
            user = "alice";
            break;
    }
    const RunResult result = runUrlTest(tree, url);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    const std::string log = toolLog(tree);
    EXPECT_NE(log.find(run.cutRecord), std::string::npos) << log;

    const std::string basic = run.place == LongCredentialPlace::kUrlToken
                                  ? base64(secret + ":")
                                  : base64(user + ":" + secret);
    Evidence evidence;
    evidence.places.push_back({"standard output", result.out});
    evidence.places.push_back({"standard error", result.err});
    addTreeFiles(tree, evidence);
    EXPECT_EQ(pieceFindings(evidence, {{"credential", secret}, {"its Base64", basic}}),
              std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Cut, LongCredentialsTest, ::testing::ValuesIn(kLongCredentialRuns),
                         [](const auto& info) { return info.param.name; });

// A server that echoes the request's Authorization field (test and echo services do) splits it
// over two writes, so that each piece may arrive in a record of its own, where no mask of the
// whole value finds it: with credentials about, data records are traced by their size alone.
TEST(Secrets, EchoedCredentialsInPiecesStayOutOfTheLog) {
    QX_E2E_REQUIRE_ROOT();
    LocalHttpServer server(200);
    LocalHttpAnswer echo;
    echo.echoAuthorization = true;
    server.setAnswer(echo);
    const std::string password = "url-" + randomHexKey().substr(0, 20);
    const std::string echoed = "basic=" + base64("alice:" + password);
    ProductTree tree;
    const RunResult result = runUrlTest(tree, server.url("alice:" + password));
    EXPECT_NE(result.out.find("\"HttpCode\": \"200\""), std::string::npos) << result.out;
    const std::string log = toolLog(tree);
    const std::string first = echoed.substr(0, echoed.size() / 2);
    const std::string second = echoed.substr(echoed.size() / 2);
    std::size_t received = 0;
    for (const std::size_t size : receivedDataSizes(log)) {
        received += size;
    }
    EXPECT_EQ(received, echoed.size()) << log;
    EXPECT_EQ(log.find(" bytes: "), std::string::npos) << log;  // no head
    for (const std::string& text : {log, result.out, result.err}) {
        EXPECT_EQ(text.find(first.substr(6)), std::string::npos);  // its Base64 part
        EXPECT_EQ(text.find(second), std::string::npos);
    }
}

// A server that sends the credential back in its header fields, in pieces or in another
// encoding, also in a folded line: with credentials about, the log (and the console with it)
// shows the size of each field's value and the name of a standard field (any other name by
// its size), and the status line's reason phrase by its size too; without them, the lines as
// they came.
TEST(Secrets, EchoedCredentialsInHeaderFieldsStayOutOfTheLog) {
    QX_E2E_REQUIRE_ROOT();
    const std::string password = "url-" + randomHexKey().substr(0, 20);
    const std::string first = password.substr(0, 12);
    const std::string second = password.substr(12);
    const std::string encoded = percentEncoded(password);
    LocalHttpServer server(200);
    LocalHttpAnswer answer;
    answer.headers = "X-Part1: " + first + "\r\nX-Part2: " + second + "\r\nX-Echo: " + encoded +
                     "\r\nX-Fold: a\r\n " + second + "\r\n";
    server.setAnswer(answer);
    for (const bool credentials : {true, false}) {
        SCOPED_TRACE(credentials ? "with credentials" : "without credentials");
        ProductTree tree;
        const RunResult result =
            runUrlTest(tree, server.url(credentials ? "alice:" + password : ""));
        EXPECT_NE(result.out.find("\"HttpCode\": \"200\""), std::string::npos) << result.out;
        const std::string log = toolLog(tree);
        const std::vector<std::string> traced =
            credentials
                ? std::vector<std::string>{"7-byte name: 12 bytes", "6-byte name: 72 bytes",
                                           "Content-Type: 10 bytes", "HTTP/1.1 200 reason: 2 bytes"}
                : std::vector<std::string>{"X-Part1: " + first, "X-Part2: " + second,
                                           "X-Echo: " + encoded, "Content-Type: text/plain",
                                           "HTTP/1.1 200 OK"};
        for (const std::string& field : traced) {
            EXPECT_NE(log.find("<= Recv header: " + field), std::string::npos) << field << log;
        }
        if (!credentials) {
            continue;
        }
        for (const std::string& text : {log, result.out, result.err}) {
            for (const std::string& piece : {first.substr(4), second, encoded.substr(12)}) {
                EXPECT_EQ(text.find(piece), std::string::npos) << piece << " in " << text;
            }
        }
    }
}

// Where the answer whose field names a test spells the credentials into comes from.
enum class AnswerRoute {
    kHttp,
    kHttps,
    kHttp2,         // over HTTPS; its field names in lower case, as HTTP/2 asks
    kProxy,         // the answer of a proxy named with credentials in http_proxy
    kProxyConnect,  // that proxy's refusal of the CONNECT for an https URL (https_proxy)
};

struct FieldNameRun {
    std::string name;
    AnswerRoute route;
};

const std::vector<FieldNameRun> kFieldNameRuns = {
    {"Http", AnswerRoute::kHttp},
    {"Https", AnswerRoute::kHttps},
    {"Http2", AnswerRoute::kHttp2},
    {"ProxyCredentials", AnswerRoute::kProxy},
    {"ProxyCredentialsConnectAnswer", AnswerRoute::kProxyConnect},
};

void PrintTo(const FieldNameRun& run, std::ostream* out) { *out << run.name; }

class FieldNamesTest : public ::testing::TestWithParam<FieldNameRun> {};

// A server that spells the password, or "user:password", into the names of its header fields,
// in hexadecimal, percent-encoded or in Base64 without its padding (which a field name cannot
// hold): with credentials about, the trace shows a field's name only when it is a standard
// one, any other by its size, on every way an answer comes: HTTP, HTTPS over HTTP/1.1 and
// HTTP/2, a proxy's answer and its answer to CONNECT, with the proxy's credentials.
TEST_P(FieldNamesTest, CredentialsSpelledIntoFieldNamesStayOutOfTheTrace) {
    QX_E2E_REQUIRE_ROOT();
    const AnswerRoute route = GetParam().route;
    const bool http2 = route == AnswerRoute::kHttp2;
    const bool proxy = route == AnswerRoute::kProxy || route == AnswerRoute::kProxyConnect;
    const std::string user = proxy ? "pu" : "alice";
    // 23 characters: the Base64 of the password and of "user:password" end in padding.
    const std::string password = "url-" + randomHexKey().substr(0, 19);
    const std::string userPassword = user + ":" + password;
    const auto unpadded = [](const std::string& text) {
        const std::string encoded = base64(text);
        return encoded.substr(0, encoded.find('='));
    };
    const std::string prefix = http2 ? "x-" : "X-";
    std::vector<std::string> names = {
        prefix + "hex-" + hex(password, "0123456789abcdef"),
        prefix + "pct-" + percentEncoded(password, "0123456789abcdef")};
    if (!http2) {  // capitals, which HTTP/2 refuses in a name
        names.push_back("X-PCT-" + percentEncoded(password));
        names.push_back("X-b64-" + unpadded(password));
        names.push_back("X-basic-" + unpadded(userPassword));
    }
    LocalHttpAnswer answer;
    for (const std::string& name : names) {
        answer.headers += name + ": 1\r\n";
    }

    const TestCertificateAuthority authority("qx-tools test CA");
    const PemIdentity identity = authority.issueServerIdentity();
    const bool tls = route == AnswerRoute::kHttps || http2;
    LocalHttpServer server(route == AnswerRoute::kProxyConnect ? 403 : 200,
                           tls ? &identity : nullptr,
                           http2 ? LocalHttpVersion::kHttp2 : LocalHttpVersion::kHttp11);
    server.setAnswer(answer);
    ProductTree tree;
    tree.writeData("certs/torvo.crt", authority.certificatePem());
    std::string url = server.url(userPassword);
    if (route == AnswerRoute::kProxy) {
        tree.setEnv("http_proxy", url);
        url = "http://qx-tools.invalid/";
    } else if (route == AnswerRoute::kProxyConnect) {
        tree.setEnv("https_proxy", url);
        url = "https://qx-tools.invalid/";
    }
    const RunResult result = runUrlTest(tree, url);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    ASSERT_EQ(server.requests().size(), 1u);
    if (route == AnswerRoute::kProxyConnect) {
        EXPECT_EQ(server.requests()[0].rfind("CONNECT qx-tools.invalid:443 ", 0), 0u);
    } else {
        EXPECT_NE(result.out.find("\"HttpCode\": \"200\""), std::string::npos) << result.out;
    }

    const std::string log = toolLog(tree);
    // A standard name is shown as listed, also from HTTP/2, which sends names in lower case.
    std::vector<std::string> traced = {"Content-Type: 10 bytes"};
    for (const std::string& name : names) {
        // A "/" of Base64 makes the line no field: shown by its size alone.
        traced.push_back(name.find('/') == std::string::npos
                             ? std::to_string(name.size()) + "-byte name: 1 bytes"
                             : std::to_string(name.size() + 3) + " bytes");
    }
    if (route == AnswerRoute::kProxyConnect) {
        traced.push_back("HTTP/1.1 403 reason: 6 bytes");
    } else if (http2) {
        EXPECT_NE(log.find("using HTTP/2"), std::string::npos) << log;
    }
    for (const std::string& field : traced) {
        EXPECT_NE(log.find("<= Recv header: " + field), std::string::npos) << field << "\n" << log;
        EXPECT_NE(result.out.find("<= Recv header: " + field), std::string::npos) << field;
    }
    Evidence evidence;
    evidence.places.push_back({"standard output", result.out});
    evidence.places.push_back({"standard error", result.err});
    addTreeFiles(tree, evidence);
    EXPECT_EQ(findings(evidence, {{"password", password}, {"user:password", userPassword}}),
              std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Routes, FieldNamesTest, ::testing::ValuesIn(kFieldNameRuns),
                         [](const auto& info) { return info.param.name; });

// Over HTTPS libcurl sends a request head longer than its upload buffer (64 KiB) in pieces,
// and traces each piece as a header record of its own. A URL of the right length cuts the
// head inside the Authorization value: the record that ends there and the one that starts
// there each keep their piece of it out of the log.
TEST(Secrets, RequestHeadCutInsideTheAuthorizationValue) {
    QX_E2E_REQUIRE_ROOT();
    const TestCertificateAuthority authority("qx-tools test CA");
    const PemIdentity identity = authority.issueServerIdentity();
    const LocalHttpServer server(200, &identity);
    ProductTree tree;
    tree.writeData("certs/torvo.crt", authority.certificatePem());
    const std::string password = "url-" + randomHexKey().substr(0, 28);
    const std::string basic = base64("alice:" + password);
    // The head libcurl sends: request line, Host, Authorization, Accept. Its first send over
    // TLS is its upload buffer's size; the path fills it up to the middle of the value.
    constexpr std::size_t kFirstSend = 64 * 1024;
    const std::string fixed = "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port()) +
                              "\r\nAuthorization: Basic ";
    const std::string path(kFirstSend - fixed.size() - basic.size() / 2, 'p');
    const RunResult result = runUrlTest(tree, server.url("alice:" + password) + path);
    EXPECT_NE(result.out.find("\"HttpCode\": \"200\""), std::string::npos) << result.err;
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_NE(server.requests()[0].find("\r\nAuthorization: Basic " + basic + "\r\n"),
              std::string::npos);

    const std::string log = toolLog(tree);
    const std::vector<std::string> sent = linesWith(log, "=> Send header: ");
    ASSERT_EQ(sent.size(), 2u) << "the head was not cut in two";
    // Each record holds a piece of the value: the first ends in it, the second starts in it.
    EXPECT_NE(sent[0].find("\\r\\nAuthorization: Basic ***"), std::string::npos);
    EXPECT_EQ(sent[0].find("Accept"), std::string::npos);
    EXPECT_NE(sent[1].find("=> Send header: ***\\r\\nAccept: */*"), std::string::npos) << sent[1];
    constexpr std::size_t kPiece = 6;
    for (const std::string& text : {log, result.out, result.err}) {
        for (std::size_t at = 0; at + kPiece <= basic.size(); ++at) {
            EXPECT_EQ(text.find(basic.substr(at, kPiece)), std::string::npos)
                << basic.substr(at, kPiece);
        }
    }
}

// What the URL of a URL test points at.
enum class UrlTarget {
    kHttp,          // the local HTTP server
    kHttp2,         // nghttpd over TLS, speaking h2
    kFtp,           // an ftp:// URL to a port that records any connection
    kThroughProxy,  // a URL without credentials, the local server as the proxy of a variable
};

struct UrlCredentialRun {
    std::string name;
    std::string type;  // the --type word
    UrlTarget target;
    std::string passwordTail;   // appended to a fresh password, as written in the URL
    bool tokenOnly = false;     // the user information is a token without a password
    std::string proxyVariable;  // kThroughProxy: the variable that names the proxy
    bool proxyScheme = false;   // its value begins with "http://"
    std::string userTail = "";  // appended to a fresh user, as written in the URL
};

std::string percentDecoded(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

const std::vector<UrlCredentialRun> kUrlCredentialRuns = {
    {"Http2Basic", "libcurl", UrlTarget::kHttp2, "", false, "", false},
    {"FtpRefused", "libcurl", UrlTarget::kFtp, "", false, "", false},
    {"ProxyWithoutScheme", "libcurl", UrlTarget::kThroughProxy, "", false, "http_proxy", false},
    {"ProxyAllCapsWithScheme", "libcurl", UrlTarget::kThroughProxy, "", false, "ALL_PROXY", true},
    {"PasswordEndingAUrlInProse", "libcurl", UrlTarget::kHttp, "'\"<>\\%41", false, "", false},
    {"TokenOnly", "libcurl", UrlTarget::kHttp, "", true, "", false},
    {"TyxCommsPasswordEndingAUrlInProse", "tyxcomms", UrlTarget::kHttp, "'\"<>\\%41", false, "",
     false},
    {"TyxCommsTokenOnly", "tyxcomms", UrlTarget::kHttp, "", true, "", false},
    // Control characters, which libcurl sends but its parser will not decode.
    {"TabInUser", "libcurl", UrlTarget::kHttp, "", false, "", false, "%09"},
    {"NewlineInPassword", "libcurl", UrlTarget::kHttp, "%0A", false, "", false, ""},
    {"TabInToken", "libcurl", UrlTarget::kHttp, "", true, "", false, "%09"},
    {"Http2TabInUserNewlineInPassword", "libcurl", UrlTarget::kHttp2, "%0A", false, "", false,
     "%09"},
    {"TyxCommsTabInUserNewlineInPassword", "tyxcomms", UrlTarget::kHttp, "%0A", false, "", false,
     "%09"},
};

void PrintTo(const UrlCredentialRun& run, std::ostream* out) { *out << run.name; }

class UrlCredentialsTest : public ::testing::TestWithParam<UrlCredentialRun> {};

// The credentials did reach the server (or for a refused scheme, nothing did), and no form of
// them is in the output, the log or the journals.
TEST_P(UrlCredentialsTest, CredentialsReachTheServerOnly) {
    QX_E2E_REQUIRE_ROOT();
    const UrlCredentialRun& run = GetParam();
    if (run.target == UrlTarget::kHttp2 && Http2Server::programPath().empty()) {
        GTEST_SKIP() << "nghttpd (Debian package nghttp2-server) is not installed";
    }
    const std::string user =
        (run.tokenOnly ? "tok-" : "u") + randomHexKey().substr(0, 12) + run.userTail;
    const std::string password =
        run.tokenOnly ? "" : "url-" + randomHexKey().substr(0, 20) + run.passwordTail;
    const std::string userInfo = run.tokenOnly ? user : user + ":" + password;
    const std::string basic = base64(percentDecoded(user) + ":" + percentDecoded(password));

    const TestCertificateAuthority authority("qx-tools test CA");
    const LocalHttpServer server(200);
    const ListeningPort listener;
    std::unique_ptr<Http2Server> http2;
    ProductTree tree;
    std::string url;
    switch (run.target) {
        case UrlTarget::kHttp:
            url = server.url(userInfo);
            break;
        case UrlTarget::kHttp2:
            http2 = std::make_unique<Http2Server>(authority.issueServerIdentity());
            tree.writeData("certs/torvo.crt", authority.certificatePem());
            url = http2->url(userInfo);
            break;
        case UrlTarget::kFtp:
            url = "ftp://" + userInfo + "@127.0.0.1:" + std::to_string(listener.port()) + "/f";
            break;
        case UrlTarget::kThroughProxy: {
            url = "http://qx-tools.invalid/";
            const std::string proxy = server.url(userInfo);  // "http://user:password@..."
            tree.setEnv(run.proxyVariable, run.proxyScheme ? proxy : proxy.substr(7));
            break;
        }
    }
    if (run.type == "tyxcomms") {
        tree.installTyxComms();
        // A library that quotes the URL in its error text.
        tree.setTyxCommsScenario(
            {{"request", {{"result", 32}, {"lastLibErrMsg", "Cannot fetch '" + url + "'"}}}});
    }
    const RunResult result = runUrlTest(tree, url, run.type);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    const std::string log = toolLog(tree);
    EXPECT_NE(log.find("Enter with url"), std::string::npos);

    if (run.type == "tyxcomms") {
        EXPECT_NE(result.out.find("\"LastLibErrMsg\": \"Cannot fetch '"), std::string::npos)
            << result.out;
    } else if (run.target == UrlTarget::kFtp) {
        EXPECT_NE(result.out.find("\"ErrorExtendCode\": \"" +
                                  std::to_string(CURLE_UNSUPPORTED_PROTOCOL) + "\""),
                  std::string::npos)
            << result.out;
        EXPECT_FALSE(listener.connected());
    } else if (run.target == UrlTarget::kHttp2) {
        EXPECT_NE(log.find("using HTTP/2"), std::string::npos) << log;
        EXPECT_NE(http2->frames().find("authorization: Basic " + basic), std::string::npos)
            << http2->frames();
    } else {
        const std::string header = run.target == UrlTarget::kThroughProxy
                                       ? "Proxy-Authorization: Basic "
                                       : "Authorization: Basic ";
        ASSERT_EQ(server.requests().size(), 1u);
        EXPECT_NE(server.requests()[0].find(header + basic + "\r\n"), std::string::npos)
            << server.requests()[0];
    }

    std::vector<Secret> secrets = {{"URL user information", userInfo},
                                   {"URL user information decoded", percentDecoded(userInfo)}};
    if (!run.tokenOnly) {
        secrets.push_back({"URL password", password});
        secrets.push_back({"URL password decoded", percentDecoded(password)});
    }
    Evidence evidence;
    evidence.places.push_back({"standard output", result.out});
    evidence.places.push_back({"standard error", result.err});
    addTreeFiles(tree, evidence);
    EXPECT_EQ(findings(evidence, secrets), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Urls, UrlCredentialsTest, ::testing::ValuesIn(kUrlCredentialRuns),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace qx::test::e2e
