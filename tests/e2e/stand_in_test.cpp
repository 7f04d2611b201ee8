// The stand-in agent loaded in-process: caller check, scenario semantics, journal and
// redaction, notification threads, and the healthy table answering every rule it has.

#include "e2e/caller_token_maker.h"
#include "e2e/harness.h"
#include "kit/kit_abi.h"
#include "testsupport/temp_dir.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <dlfcn.h>
#include <pthread.h>
#include <sys/stat.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

namespace qx::test::e2e {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Stands in for the caller's result container. It keeps only the text of the last SetResult and
// counts the calls. The defaults "untouched" and 0 let a test tell an answer that gave no result
// apart from one that gave an empty text.
class Sink final : public IDoCommandExContainer {
  public:
    void SetResult(const char* text) override {
        answer = text;
        ++calls;
    }
    std::string answer = "untouched";
    int calls = 0;
};

class StandIn : public ::testing::Test {
  protected:
    // The environment is set before load() because a scenario can act when the library is loaded.
    // The "atLoad" moment in ProcessChangesComeAtTheirMoment relies on that.
    void SetUp() override {
        // A fresh key for each test, so a token made in one test is unknown to every other.
        m_key = randomHexKey();
        m_dir.write("qx-tools.conf",
                    "KIT_CALLER_KEY=" + m_key + "\nKIT_DEFAULT_CLIENT_KEY=" + m_defaultKey + "\n");
        ::chmod(m_dir.file("qx-tools.conf").c_str(), 0600);  // as installed: root's alone
        ::setenv("QXDK_SIM_SETTINGS", m_dir.file("qx-tools.conf").c_str(), 1);
        ::setenv("QXDK_SIM_JOURNAL", m_dir.file("journal.jsonl").c_str(), 1);
        ::unsetenv("QXDK_SIM_SCENARIO");
        // This comes last, after the settings, journal and scenario variables are in place.
        load(simLibraryPath());
    }
    void TearDown() override {
        // m_library stays null when dlopen failed in load().
        if (m_library != nullptr) {
            ::dlclose(m_library);
        }
    }

    // A failed ASSERT here returns from load() alone, not from the calling test. The four entry
    // points are looked up here; DoTrace is looked up by the one test that uses it.
    void load(const std::string& path) {
        m_library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(m_library, nullptr) << ::dlerror();
        m_init = reinterpret_cast<PFN_DoInitialize>(::dlsym(m_library, "DoInitialize"));
        m_uninit = reinterpret_cast<PFN_DoUnitialize>(::dlsym(m_library, "DoUnitialize"));
        m_command = reinterpret_cast<PFN_DoCommandEx>(::dlsym(m_library, "DoCommandEx"));
        m_traceEx = reinterpret_cast<PFN_DoTraceEx>(::dlsym(m_library, "DoTraceEx"));
    }
    // This overwrites scenario.json on each call. The scenario is read at DoInitialize, so a new
    // one takes effect from the next initialize() (see AnswerFilesAreReadAtEachUse and
    // ScenarioControlsInitialisation).
    void useScenario(const std::string& text) {
        ::setenv("QXDK_SIM_SCENARIO", m_dir.write("scenario.json", text).c_str(), 1);
    }
    // The parameters go in as JSON indented by 4, with CLIENT fixed and SECRET as given, and a
    // null second argument.
    int initialize(const std::string& secret) {
        const json params = {{"CLIENT", "Quillgate_Tools"}, {"SECRET", secret}};
        return m_init(params.dump(4).c_str(), nullptr);
    }
    // The token is made from the caller key and the current time.
    // CallerTokenIsCheckedIndependently shows that 299 s old passes while 301 s old or 305 s ahead
    // is refused.
    int initialize() { return initialize(makeCallerToken(m_key, std::time(nullptr))); }
    // The request is dumped indented by 4, and the journal keeps that exact text
    // (lines[1]["request"] == opt1.dump(4)). No callback or context is given.
    int send(const json& request, Sink* sink) {
        return m_command(request.dump(4).c_str(), sink, nullptr, nullptr);
    }
    // This reads the whole journal afresh and parses each JSON Lines entry in order. A line that
    // is not JSON makes json::parse throw.
    std::vector<json> journal() const {
        std::vector<json> lines;
        std::istringstream in(readFile(m_dir.file("journal.jsonl")));
        for (std::string line; std::getline(in, line);) {
            lines.push_back(json::parse(line));
        }
        return lines;
    }

    TempDir m_dir;
    std::string m_key;
    // Initialised when the fixture is constructed, before SetUp runs, so SetUp can write it into
    // the settings file beside m_key.
    std::string m_defaultKey = randomHexKey();
    void* m_library = nullptr;
    PFN_DoInitialize m_init = nullptr;
    PFN_DoUnitialize m_uninit = nullptr;
    PFN_DoCommandEx m_command = nullptr;
    PFN_DoTraceEx m_traceEx = nullptr;
};

TEST_F(StandIn, CallerTokenIsCheckedIndependently) {
    const std::time_t now = std::time(nullptr);
    struct Case {
        const char* name;
        std::string secret;
        int rc;
    };
    // Expected return codes: 0 for an accepted caller, 8 for a refused one. The token window is
    // checked on both sides of the current time.
    const Case cases[] = {
        {"caller key", makeCallerToken(m_key, now), 0},
        {"default client key", makeCallerToken(m_defaultKey, now), 0},
        {"299 s old", makeCallerToken(m_key, now - 299), 0},
        {"301 s old", makeCallerToken(m_key, now - 301), 8},
        {"305 s ahead", makeCallerToken(m_key, now + 305), 8},
        {"unknown key", makeCallerToken(randomHexKey(), now), 8},
        {"not Base64", "%%%%", 8},
        {"empty", "", 8},
    };
    // Each accepted initialisation is undone at once; otherwise the next case would hit the
    // nesting count and get 28 instead of 0.
    for (const auto& c : cases) {
        EXPECT_EQ(initialize(c.secret), c.rc) << c.name;
        if (c.rc == 0) {
            EXPECT_EQ(m_uninit(), 0) << c.name;
        }
    }
    const auto lines = journal();
    EXPECT_EQ(lines.at(0)["tokenKey"], "KIT_CALLER_KEY");
    EXPECT_EQ(lines.at(2)["tokenKey"], "KIT_DEFAULT_CLIENT_KEY");
    const json& refused = lines.at(8);  // three accepted callers journal two lines each
    EXPECT_EQ(refused["tokenValid"], false);
    EXPECT_EQ(refused["params"]["SECRET"], "<redacted>");
    EXPECT_EQ(refused["params"]["CLIENT"], "Quillgate_Tools");
    // Neither a whole token nor the key it was made from may appear anywhere in the journal text.
    const std::string text = readFile(m_dir.file("journal.jsonl"));
    EXPECT_EQ(text.find(cases[0].secret), std::string::npos);
    EXPECT_EQ(text.find(m_key), std::string::npos);
}

TEST_F(StandIn, RefusesCallerWithoutSettingsOrSecret) {
    // Codes: JSON without SECRET is refused with 8, and text that is not JSON gets 4.
    EXPECT_EQ(m_init("{\"CLIENT\": \"x\"}", nullptr), 8);
    EXPECT_EQ(m_init("not json", nullptr), 4);
    ::setenv("QXDK_SIM_SETTINGS", m_dir.file("missing.conf").c_str(), 1);
    // With the settings file gone, even a well-made token is refused.
    EXPECT_EQ(initialize(), 8);
    Sink sink;
    // Without a successful initialisation, a command gets 6 and the container is never called.
    EXPECT_EQ(send({{"CMD", "CMD_GET_STATUS"}}, &sink), 6);
    EXPECT_EQ(sink.calls, 0);
}

TEST_F(StandIn, ScenarioAnswersInOrderAndRepeatsTheLast) {
    // Rules are tried in order, so OPT 1 goes to the first rule and any other CMD_PRODUCT goes to
    // the second. Each rule's answers are used one per request, and the last is repeated once they
    // run out. No useDefaults is set, so CMD_GET_STATUS matches nothing.
    useScenario(R"({"requests": [
        {"match": {"CMD": "CMD_PRODUCT", "OPT": 1},
         "answers": [{"rc": 0, "answer": "first"}, {"rc": 17, "answer": ""},
                     {"rc": 0, "noResult": true}]},
        {"match": {"CMD": "CMD_PRODUCT"}, "answers": [{"json": {"A": [1, 2]}}]},
        {"match": {"CMD": "CMD_UI"}, "answers": [{"answerHex": "41E9ff"}]}]})");
    ASSERT_EQ(initialize(), 0);
    // OPT is unsigned here while the scenario holds a signed 1. nlohmann::json compares the two as
    // equal numbers, so the first rule still matches.
    const json opt1 = {{"CMD", "CMD_PRODUCT"}, {"OPT", 1u}};
    struct Step {
        json request;
        int rc;
        std::string answer;
        int calls;
    };
    // Steps 3 and 4 both get the third answer: "noResult" returns 0 without calling the container.
    // The json answer reaches the container dumped with indent 4. The unmatched request gets 19.
    const Step steps[] = {
        {opt1, 0, "first", 1},
        {opt1, 17, "", 1},
        {opt1, 0, "untouched", 0},
        {opt1, 0, "untouched", 0},
        {{{"CMD", "CMD_PRODUCT"}, {"OPT", 2}},
         0,
         "{\n    \"A\": [\n        1,\n        2\n    ]\n}",
         1},
        {{{"CMD", "CMD_GET_STATUS"}}, 19, "untouched", 0},
        {{{"CMD", "CMD_UI"}}, 0, "A\xE9\xFF", 1},  // raw bytes, not UTF-8
    };
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        // A new Sink for each step, so calls and answer describe that step alone.
        Sink sink;
        EXPECT_EQ(send(steps[i].request, &sink), steps[i].rc) << i;
        EXPECT_EQ(sink.answer, steps[i].answer) << i;
        EXPECT_EQ(sink.calls, steps[i].calls) << i;
    }
    const auto lines = journal();
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[1]["request"], opt1.dump(4));
    // "container" and "callback" record whether a result container and a notification callback
    // were passed.
    EXPECT_EQ(lines[1]["container"], true);
    EXPECT_EQ(lines[1]["callback"], false);
    EXPECT_EQ(lines[2]["rc"], 17);
    EXPECT_EQ(lines[6]["unmatched"], true);
    EXPECT_EQ(lines[5]["unmatched"], false);
}

// An answer file is read at each use, byte for byte; a file that cannot be read answers 1.
TEST_F(StandIn, AnswerFilesAreReadAtEachUse) {
    // The content holds the byte 0xff, which is not valid UTF-8, so the test shows the file
    // reaching the container unchanged.
    const std::string file = m_dir.write("answer.bin", "[\"\xff\"]");
    useScenario(
        json({{"requests",
               {{{"match", {{"CMD", "CMD_GET_REPORTS"}}}, {"answers", {{{"answerFile", file}}}}},
                {{"match", {{"CMD", "CMD_UPDATES"}}},
                 {"answers", {{{"answerFile", m_dir.file("absent")}}}}}}}})
            .dump());
    ASSERT_EQ(initialize(), 0);
    Sink first;
    EXPECT_EQ(send({{"CMD", "CMD_GET_REPORTS"}}, &first), 0);
    EXPECT_EQ(first.answer, "[\"\xff\"]");
    // Rewriting the file between two matching requests changes the second answer, so the content
    // is not kept from the first read.
    m_dir.write("answer.bin", "[2]");
    Sink second;
    EXPECT_EQ(send({{"CMD", "CMD_GET_REPORTS"}}, &second), 0);
    EXPECT_EQ(second.answer, "[2]");
    Sink missing;
    // An unreadable answer file gives 1, calls no container and journals an error text.
    EXPECT_EQ(send({{"CMD", "CMD_UPDATES"}}, &missing), 1);
    EXPECT_EQ(missing.calls, 0);
    EXPECT_NE(journal().back().value("error", ""), "");
    // Uninitialised so that the next initialize() reads the new scenario instead of counting as
    // nested.
    m_uninit();

    // An answer naming both an inline text and a file is refused when the scenario is read, so
    // DoInitialize returns 1.
    useScenario(R"({"requests": [{"match": {"CMD": "X"},
                    "answers": [{"answer": "a", "answerFile": "/dev/null"}]}]})");
    EXPECT_EQ(initialize(), 1);
}

TEST_F(StandIn, ScenarioControlsInitialisation) {
    struct Case {
        const char* scenario;
        int initRc;
        int commandRc;
    };
    // With useDefaults, an initialisation rc of 28 still leaves the kit usable (commands get 0),
    // while 17 leaves it uninitialised (6). A rule without answers, invalid JSON and each
    // malformed timeline make initialisation fail with 1.
    const Case cases[] = {
        {R"({"initialize": {"rc": 28}, "useDefaults": true})", 28, 0},
        {R"({"initialize": {"rc": 17}, "useDefaults": true})", 17, 6},
        {R"({"requests": [{"match": {"CMD": "X"}}]})", 1, 6},
        {"{not json", 1, 6},
        // timelines: a step without its notification, one before the return after one that
        // is not, one before the return waiting for a later request
        {R"({"requests": [{"match": {}, "answers": [{"timeline": [{"delayMs": 1}]}]}]})", 1, 6},
        {R"({"requests": [{"match": {}, "answers": [{"timeline": [{"notification": 1},
            {"notification": 2, "beforeReturn": true}]}]}]})",
         1, 6},
        {R"({"requests": [{"match": {}, "answers": [{"timeline": [{"notification": 1,
            "beforeReturn": true, "afterRequest": {"CMD": "X"}}]}]}]})",
         1, 6},
    };
    for (const auto& c : cases) {
        useScenario(c.scenario);
        EXPECT_EQ(initialize(), c.initRc) << c.scenario;
        Sink sink;
        EXPECT_EQ(send({{"CMD", "CMD_GET_STATUS"}}, &sink), c.commandRc) << c.scenario;
        // Called after every case, including failed initialisations, so that each case starts
        // uninitialised; its return code is not checked.
        m_uninit();
    }
    ::setenv("QXDK_SIM_SCENARIO", m_dir.file("absent.json").c_str(), 1);
    EXPECT_EQ(initialize(), 1);
    EXPECT_NE(journal().back().value("error", ""), "");
}

TEST_F(StandIn, NestedInitialisationIsCounted) {
    // Worked count: the first call gives 0 and the second 28. The first DoUnitialize only lowers
    // the count, so a command still gets 0. The second ends it (commands get 6), and a third
    // DoUnitialize has nothing to end and gives 29.
    ASSERT_EQ(initialize(), 0);
    EXPECT_EQ(initialize(), 28);
    EXPECT_EQ(m_uninit(), 0);
    Sink sink;
    EXPECT_EQ(send({{"CMD", "CMD_GET_STATUS"}}, &sink), 0);
    EXPECT_EQ(m_uninit(), 0);
    EXPECT_EQ(send({{"CMD", "CMD_GET_STATUS"}}, &sink), 6);
    EXPECT_EQ(m_uninit(), 29);
}

TEST_F(StandIn, PasswordsAreRedactedButTheTextIsKept) {
    useScenario(R"({"requests": [{"match": {"CMD": "CMD_VPN"}, "answers": [{"rc": 0}]}]})");
    ASSERT_EQ(initialize(), 0);
    // Written by hand instead of dumped, so the journal must keep this exact layout. Only the
    // values of Pass and of the nested ProxyPassword change. The escaped quote ends inside the
    // redacted value, and the number 12 becomes the string "<redacted>".
    const std::string request =
        "{\n    \"CMD\": \"CMD_VPN\",\n    \"OPT\": 0,\n    \"Pass\": \"hun\\\"ter2\",\n"
        "    \"User\": \"bob\",\n    \"X\": {\"ProxyPassword\": 12}\n}";
    Sink sink;
    EXPECT_EQ(m_command(request.c_str(), &sink, nullptr, nullptr), 0);
    EXPECT_EQ(journal().back()["request"],
              "{\n    \"CMD\": \"CMD_VPN\",\n    \"OPT\": 0,\n    \"Pass\": \"<redacted>\",\n"
              "    \"User\": \"bob\",\n    \"X\": {\"ProxyPassword\": \"<redacted>\"}\n}");
    // No fragment of the password survives, not even the part after the escaped quote.
    EXPECT_EQ(readFile(m_dir.file("journal.jsonl")).find("ter2"), std::string::npos);
}

TEST_F(StandIn, TraceRecordsAreJournaledFormatted) {
    // Called without any initialisation: trace records are journaled whether or not the kit is
    // initialised. The format is expanded with its arguments, so %d with 17 becomes "ERROR: 17".
    m_traceEx("QXDK_HELPER_AREA", 4, "qxdkhelper", 12, "getStatus", "ERROR: %d\n", 17);
    // The fixture does not look this entry point up, so the test looks it up itself.
    auto doTrace = reinterpret_cast<PFN_DoTrace>(::dlsym(m_library, "DoTrace"));
    doTrace("QXDK_HELPER_AREA", 3, "qxdkhelper", 13, "getStatus",
            "ERROR: The result data is empty.\n");
    const auto lines = journal();
    // Exactly two lines, because no initialisation ran in this test.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], json({{"call", "DoTraceEx"},
                              {"area", "QXDK_HELPER_AREA"},
                              {"level", 4},
                              {"file", "qxdkhelper"},
                              {"line", 12},
                              {"function", "getStatus"},
                              {"message", "ERROR: 17\n"}}));
    EXPECT_EQ(lines[1]["call"], "DoTrace");
    EXPECT_EQ(lines[1]["message"], "ERROR: The result data is empty.\n");
}

std::atomic<int> g_notified{0};
// Adds the context's weight for each of the two expected texts. An object notification arrives
// dumped compactly, as {"STEP":1}.
void countNotification(const void*, char* text, void* context) {
    if (std::string(text) == "{\"STEP\":1}" || std::string(text) == "plain") {
        g_notified += *static_cast<int*>(context);
    }
}

TEST_F(StandIn, NotificationsReachTheCallbackBeforeUninitialiseReturns) {
    useScenario(R"({"requests": [{"match": {"CMD": "CMD_SCAN"},
        "answers": [{"rc": 0, "noResult": true, "notifications": [{"STEP": 1}, "plain"]}]}]})");
    ASSERT_EQ(initialize(), 0);
    int weight = 10;
    Sink sink;
    EXPECT_EQ(m_command("{\"CMD\": \"CMD_SCAN\", \"OPT\": 0}", &sink, countNotification, &weight),
              0);
    EXPECT_EQ(m_uninit(), 0);
    // Worked number: two notifications with weight 10 each give 20. By the time DoUnitialize
    // returns, both have been delivered.
    EXPECT_EQ(g_notified.load(), 20);
    EXPECT_EQ(sink.calls, 0);
}

// State shared between the notification threads, which append, and the test thread, which waits
// and reads. It is never cleared, so it carries deliveries across tests.
struct Delivered {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<json> calls;  // [text or null, context given]
};
Delivered g_delivered;
void recordDelivery(const void*, char* text, void* context) {
    std::lock_guard<std::mutex> lock(g_delivered.mutex);
    // A null text is recorded as JSON null, and the context only as whether it was non-null.
    g_delivered.calls.push_back({text != nullptr ? json(text) : json(nullptr), context != nullptr});
    // Wakes deliveredWhenAtLeast so that it rechecks the count.
    g_delivered.changed.notify_all();
}
// Returns a copy taken under the lock, so the caller can compare it while deliveries go on.
std::vector<json> deliveredSoFar() {
    std::lock_guard<std::mutex> lock(g_delivered.mutex);
    return g_delivered.calls;
}
// The deliveries once there are at least count of them, or when within has passed: a busy
// machine may be slow to deliver, so a wait for an expected delivery is long.
std::vector<json> deliveredWhenAtLeast(
    std::size_t count, std::chrono::milliseconds within = std::chrono::seconds(30)) {
    // wait_for with a predicate returns when the count is reached or the time is up. The list is
    // returned either way, and the caller compares its size.
    std::unique_lock<std::mutex> lock(g_delivered.mutex);
    g_delivered.changed.wait_for(lock, within,
                                 [count] { return g_delivered.calls.size() >= count; });
    return g_delivered.calls;
}

// A timeline keeps its order: steps before the return are delivered when DoCommandEx returns,
// the others after it, one waiting for a later request until that request comes; a step still
// waiting when the agent is uninitialised is dropped with the rest, and DoUnitialize returns.
TEST_F(StandIn, TimelineStepsWaitForTheirMoment) {
    // Seven steps for the first request: A before the return; B after 30 ms; C waiting for
    // CMD_SCAN OPT 3; D and the null text queued behind C; F waiting for a request that never
    // comes; G behind F. The second rule answers the OPT 3 request.
    useScenario(R"({"requests": [
        {"match": {"CMD": "CMD_SCAN", "OPT": 0}, "answers": [{"noResult": true, "timeline": [
            {"notification": "A", "beforeReturn": true},
            {"notification": {"B": 1}, "delayMs": 30},
            {"notification": "C", "afterRequest": {"CMD": "CMD_SCAN", "OPT": 3}},
            {"notification": "D", "nullContext": true},
            {"notification": null},
            {"notification": "F", "afterRequest": {"CMD": "NEVER"}},
            {"notification": "G"}]}]},
        {"match": {"CMD": "CMD_SCAN"}, "answers": [{"rc": 0}]}]})");
    ASSERT_EQ(initialize(), 0);
    int context = 0;
    Sink sink;
    ASSERT_EQ(m_command("{\"CMD\": \"CMD_SCAN\", \"OPT\": 0}", &sink, recordDelivery, &context), 0);
    // When DoCommandEx returns, only the step marked beforeReturn has been delivered.
    EXPECT_EQ(deliveredSoFar(), (std::vector<json>{{"A", true}}));
    // B follows on its own after its pause; C waits for its request, and the rest behind C
    // (a while without a third delivery can only pass wrongly, never fail wrongly).
    EXPECT_EQ(deliveredWhenAtLeast(2), (std::vector<json>{{"A", true}, {"{\"B\":1}", true}}));
    EXPECT_EQ(deliveredWhenAtLeast(3, std::chrono::milliseconds(200)).size(), 2u);
    // This request releases C, and with it D and the null notification queued behind it.
    ASSERT_EQ(send({{"CMD", "CMD_SCAN"}, {"OPT", 3}}, &sink), 0);
    // F and G are still waiting; uninitialising drops them, and DoUnitialize still returns 0.
    EXPECT_EQ(m_uninit(), 0);
    EXPECT_EQ(deliveredSoFar(),
              (std::vector<json>{
                  {"A", true}, {"{\"B\":1}", true}, {"C", true}, {"D", false}, {nullptr, true}}));
    // The journal records each delivery as a Callback line, in the same order and with the same
    // null context flags.
    std::vector<json> journaled;
    for (const json& line : journal()) {
        if (line["call"] == "Callback") {
            journaled.push_back({line["notification"], line["context"]});
        }
    }
    EXPECT_EQ(journaled, deliveredSoFar());
}

// A notification thread opens its mask to the signals of "unblockInThreads" (here SIGPIPE,
// blocked in the thread that sends the request), and an "afterOutputClosed" step waits until
// the reader of standard output has gone.
TEST_F(StandIn, NotificationThreadsOpenTheirMaskAndWaitForTheReaderToLeave) {
    useScenario(R"({"unblockInThreads": [13], "requests": [
        {"match": {"CMD": "CMD_SCAN"}, "answers": [{"noResult": true, "timeline": [
            {"notification": "A"}, {"notification": "B", "afterOutputClosed": true}]}]}]})");
    // Static so that the capture-less lambda can reach it while still converting to a plain
    // callback pointer.
    static std::atomic<int> pipeOpenIn{0};
    // Each call checks whether SIGPIPE is blocked in the thread that delivers it, then records the
    // delivery.
    const KitCallback noteMask = [](const void*, char* text, void* context) {
        sigset_t mask;
        ::pthread_sigmask(SIG_BLOCK, nullptr, &mask);
        if (::sigismember(&mask, SIGPIPE) == 0) {
            ++pipeOpenIn;
        }
        recordDelivery(nullptr, text, context);
    };
    // Standard output is redirected into a pipe so that the test decides when its reader leaves.
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    // Flushing first keeps text already buffered from reaching the pipe instead of the real
    // output.
    std::fflush(stdout);
    const int savedOutput = ::dup(STDOUT_FILENO);
    ASSERT_GE(savedOutput, 0);
    ASSERT_EQ(::dup2(ends[1], STDOUT_FILENO), STDOUT_FILENO);
    ::close(ends[1]);
    sigset_t pipeSignal;
    sigset_t previous;
    ::sigemptyset(&pipeSignal);
    ::sigaddset(&pipeSignal, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
    ASSERT_EQ(initialize(), 0);
    int context = 0;
    Sink sink;
    // The global record holds earlier tests' deliveries, so counts are taken relative to this one.
    const std::size_t before = deliveredSoFar().size();
    EXPECT_EQ(m_command("{\"CMD\": \"CMD_SCAN\"}", &sink, noteMask, &context), 0);
    // B waits while the reader stays (a while without it can only pass wrongly).
    EXPECT_EQ(deliveredWhenAtLeast(before + 2, std::chrono::milliseconds(300)).size(), before + 1);
    ::close(ends[0]);
    EXPECT_EQ(deliveredWhenAtLeast(before + 2).size(), before + 2);
    EXPECT_EQ(m_uninit(), 0);
    // Undoes the redirection and the mask in reverse order, flushing first so nothing meant for
    // the pipe reaches the restored output.
    std::fflush(stdout);
    ::dup2(savedOutput, STDOUT_FILENO);
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    ::close(savedOutput);
    // Both A and B ran on threads with SIGPIPE open.
    EXPECT_EQ(pipeOpenIn.load(), 2);
}

// Lists this process's thread ids from /proc/self/task, skipping "." and "..". The set is empty if
// the folder cannot be opened.
std::set<std::string> threadIds() {
    std::set<std::string> ids;
    DIR* tasks = ::opendir("/proc/self/task");
    while (const dirent* entry = tasks != nullptr ? ::readdir(tasks) : nullptr) {
        if (entry->d_name[0] != '.') {
            ids.insert(entry->d_name);
        }
    }
    if (tasks != nullptr) {
        ::closedir(tasks);
    }
    return ids;
}

// The signals a thread of this process blocks, as its status shows them (a hexadecimal mask).
unsigned long long blockedSignals(const std::string& threadId) {
    std::istringstream status(readFile("/proc/self/task/" + threadId + "/status"));
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("SigBlk:", 0) == 0) {
            // substr(7) skips "SigBlk:". stoull skips the tab that follows and reads hexadecimal,
            // where bit n - 1 stands for signal n.
            return std::stoull(line.substr(7), nullptr, 16);
        }
    }
    // With no SigBlk line, every bit is set, as if all signals were blocked.
    return ~0ULL;
}

// The kit's own thread lives from DoInitialize to the last DoUnitialize, named "qxdk-kit", with
// the mask of the thread that initialised the kit (SIGUSR2 blocked there is blocked in it,
// SIGTERM open there is open in it) apart from the signals "unblockInThreads" opens.
TEST_F(StandIn, KitThreadKeepsTheInitialisingThreadsMaskUnlessToldToOpenIt) {
    for (const bool opens : {false, true}) {
        SCOPED_TRACE(opens ? "SIGUSR2 opened" : "mask kept");
        useScenario(opens ? R"({"initialize": {"startThread": true}, "unblockInThreads": [12]})"
                          : R"({"initialize": {"startThread": true}})");
        sigset_t usr2;
        sigset_t previous;
        ::sigemptyset(&usr2);
        ::sigaddset(&usr2, SIGUSR2);
        // SIGUSR2 is blocked only around initialize(), so the new kit thread inherits it. The mask
        // is restored before the assertion, so a failure still leaves the test thread's mask as it
        // was.
        ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &usr2, &previous), 0);
        const std::set<std::string> before = threadIds();
        const int rc = initialize();
        ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        ASSERT_EQ(rc, 0);
        std::vector<std::string> started;
        for (const std::string& id : threadIds()) {
            if (before.count(id) == 0) {
                started.push_back(id);
            }
        }
        // Exactly one thread is new after initialisation: the kit's own.
        ASSERT_EQ(started.size(), 1u);
        // The comm file ends with a newline.
        EXPECT_EQ(readFile("/proc/self/task/" + started[0] + "/comm"), "qxdk-kit\n");
        const unsigned long long mask = blockedSignals(started[0]);
        EXPECT_EQ((mask & (1ULL << (SIGUSR2 - 1))) == 0, opens);
        EXPECT_EQ(mask & (1ULL << (SIGTERM - 1)), 0u);
        // A nested initialisation gets 28 and starts no second thread. The thread survives the
        // first DoUnitialize and is gone after the last, leaving the original set of threads.
        EXPECT_EQ(initialize(), 28);
        EXPECT_EQ(m_uninit(), 0);
        EXPECT_EQ(threadIds().count(started[0]), 1u);
        EXPECT_EQ(m_uninit(), 0);
        EXPECT_EQ(threadIds(), before);
    }
}

// Queries the current action without changing it (a null new action).
bool atDefault(int signalNumber) {
    struct sigaction action;
    ::sigaction(signalNumber, nullptr, &action);
    return action.sa_handler == SIG_DFL;
}

// A change of the whole process is made at its moment and no earlier: when the library is
// loaded, by DoInitialize, or by the command whose answer asks for it.
TEST_F(StandIn, ProcessChangesComeAtTheirMoment) {
    const std::string start = fs::current_path().string();
    const std::string elsewhere = m_dir.file("elsewhere");
    fs::create_directory(elsewhere);
    const json changes = {{"defaultSigpipe", true},
                          {"defaultSignals", {SIGUSR1, SIGUSR2}},
                          {"workingFolder", elsewhere}};
    const std::string moments[] = {"load", "initialize", "command"};
    for (std::size_t moment = 0; moment < 3; ++moment) {
        SCOPED_TRACE(moments[moment]);
        // Each moment starts from the same folder, and SIGPIPE, SIGUSR1 and SIGUSR2 are ignored,
        // so a reset to the default action is visible.
        ASSERT_EQ(::chdir(start.c_str()), 0);
        for (const int signalNumber : {SIGPIPE, SIGUSR1, SIGUSR2}) {
            std::signal(signalNumber, SIG_IGN);
        }
        // useDefaults lets the load and initialize moments run without a rule for X. The command's
        // return code is ignored below.
        json scenario = {{"useDefaults", true}};
        if (moment == 0) {
            scenario["atLoad"] = changes;
        } else if (moment == 1) {
            scenario["initialize"] = changes;
        } else {
            scenario["requests"] = {{{"match", {{"CMD", "X"}}}, {"answers", {changes}}}};
        }
        useScenario(scenario.dump());
        // A copy of its own: the library may stay mapped after dlclose, and a second load of
        // the same file would then run no load-time code.
        const std::string copy = m_dir.file("libqxdk-" + moments[moment] + ".so");
        fs::copy_file(simLibraryPath(), copy);
        ::dlclose(m_library);
        load(copy);
        // The working folder, SIGPIPE's action, SIGUSR1's and SIGUSR2's: all or none changed.
        const auto changed = [&] {
            return std::vector<bool>{fs::current_path().string() == elsewhere, atDefault(SIGPIPE),
                                     atDefault(SIGUSR1), atDefault(SIGUSR2)};
        };
        const auto all = [](bool value) { return std::vector<bool>(4, value); };
        // Worked case: for moment 1 (initialize), nothing has changed after loading, everything
        // has changed after initialize(), and the state is the same after the command.
        EXPECT_EQ(changed(), all(moment == 0));
        ASSERT_EQ(initialize(), 0);
        EXPECT_EQ(changed(), all(moment <= 1));
        Sink sink;
        send({{"CMD", "X"}}, &sink);
        EXPECT_EQ(changed(), all(true));
        m_uninit();
        std::vector<json> records;
        for (const json& line : journal()) {
            if (line["call"] == "ProcessChange") {
                records.push_back(line);
            }
        }
        // Exactly one ProcessChange record, naming the moment that made it, whatever the moment.
        EXPECT_EQ(records, (std::vector<json>{{{"call", "ProcessChange"},
                                               {"when", moments[moment]},
                                               {"defaultSigpipe", true},
                                               {"defaultSignals", {SIGUSR1, SIGUSR2}},
                                               {"workingFolder", elsewhere}}}));
        // The journal is removed so that the next moment's records are counted alone.
        fs::remove(m_dir.file("journal.jsonl"));
    }
    // Restores the folder and the default actions the loop replaced with SIG_IGN.
    ASSERT_EQ(::chdir(start.c_str()), 0);
    for (const int signalNumber : {SIGPIPE, SIGUSR1, SIGUSR2}) {
        std::signal(signalNumber, SIG_DFL);
    }
}

// Every rule of the healthy table answers 0 with valid JSON (or no result) when sent a
// request made of its own match members.
TEST_F(StandIn, HealthyTableAnswersEveryRule) {
    // No scenario is set, so initialisation uses the healthy table read from
    // defaultScenarioPath().
    ASSERT_EQ(initialize(), 0);
    const json table = json::parse(readFile(defaultScenarioPath()));
    // Guards against an empty or truncated table letting the loop pass vacuously.
    ASSERT_GT(table["requests"].size(), 20u);
    for (const auto& rule : table["requests"]) {
        Sink sink;
        // A request built from a rule's own match members must match that rule, or an earlier one,
        // and get 0.
        EXPECT_EQ(send(rule["match"], &sink), 0) << rule["match"];
        if (sink.calls > 0) {
            EXPECT_TRUE(json::accept(sink.answer)) << rule["match"];
        }
    }
    Sink status;
    ASSERT_EQ(send({{"CMD", "CMD_GET_STATUS"}}, &status), 0);
    const json answer = json::parse(status.answer);
    for (const char* module :
         {"AV", "TALVERA", "WEB_ACCES_CONTROL", "WEB_PROTECTION", "ISOLATION", "FILE_RESIDENT"}) {
        EXPECT_TRUE(answer[module]["ACTIVATED"].is_boolean()) << module;
        EXPECT_TRUE(answer[module]["RUNNING"].is_boolean()) << module;
    }
    // No request, including CMD_GET_STATUS, fell through to the unmatched case.
    for (const auto& line : journal()) {
        EXPECT_FALSE(line.value("unmatched", false)) << line;
    }
}

// Loaded directly, without the fixture or any environment. Each of the seven variants exports
// every entry point but the one named.
TEST(StandInVariants, EachVariantLacksExactlyOneEntryPoint) {
    const char* entries[] = {"DoInitialize",     "DoUnitialize", "DoCommand", "DoCommandEx",
                             "DoCommandRelease", "DoTrace",      "DoTraceEx"};
    for (const char* missing : entries) {
        void* library = ::dlopen(simLibraryPath(missing).c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library, nullptr) << ::dlerror();
        for (const char* entry : entries) {
            EXPECT_EQ(::dlsym(library, entry) == nullptr, std::string(entry) == missing)
                << entry << " in the variant without " << missing;
        }
        ::dlclose(library);
    }
}

}  // namespace
}  // namespace qx::test::e2e
