/*
 * Exercises the kit handle's life cycle against the kit library the fixture loads. Results are
 * checked through the handle's members and the records the library appends to its journal. Loading
 * opens the library file and resolves its entry points, then sends a caller token to DoInitialize.
 * The tests show which missing entry points still leave the kit loaded, how DoInitialize's answer
 * decides initialisation, and that releaseKit calls DoUnitialize only for an initialised kit and
 * only once. The process-wide handle from getKitHandle carries wrappers' traces, and an exit
 * handler uninitialises it if it is still held.
 */
#include "kit/kit_handle.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "kit/kit_accessors.h"
#include "kit/kit_fixture.h"
#include "kit/kit_request.h"

namespace qx {
namespace {

using test::KitFixture;

// One row per library variant: the load error it must leave in m_nLoadError and whether the kit
// then counts as loaded.
struct LoadCase {
    const char* variant;
    int loadError;
    bool loaded;
};

// Runs the fixture once per LoadCase, each with a local KitHandle rather than the process-wide
// one.
class KitLoadTest : public KitFixture, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(KitLoadTest, LoadErrorAndLoadedFlagFollowTheMissingEntryPoint) {
    const LoadCase& c = GetParam();
    KitHandle handle;
    const bool ready = initialize(handle, c.variant);

    // Even a failed load leaves a non-empty handle, so its members can be read below.
    ASSERT_TRUE(handle);
    EXPECT_EQ(handle->m_nLoadError, c.loadError);
    EXPECT_EQ(handle->m_bLoaded, c.loaded);
    EXPECT_EQ(handle->m_bInitialized, c.loaded);
    EXPECT_EQ(ready, c.loaded);
    // The library file opens in every variant and only an entry point is absent, so m_hLibrary
    // stays set even when m_bLoaded is false.
    EXPECT_NE(handle->m_hLibrary, nullptr);
    // An unloaded kit is never initialised.
    EXPECT_EQ(journal("DoInitialize").size(), c.loaded ? 1u : 0u);
}

// A missing DoInitialize, DoUnitialize or DoCommand leaves the kit unloaded. A missing
// DoCommandRelease, DoCommandEx, DoTraceEx or DoTrace still loads it, with only the number
// recorded in m_nLoadError.
INSTANTIATE_TEST_SUITE_P(Variants, KitLoadTest,
                         ::testing::Values(LoadCase{"qxdk", kKitLoadOk, true},
                                           LoadCase{"qxdk_no_DoInitialize", 6, false},
                                           LoadCase{"qxdk_no_DoUnitialize", 7, false},
                                           LoadCase{"qxdk_no_DoCommand", 2, false},
                                           LoadCase{"qxdk_no_DoCommandRelease", 3, true},
                                           LoadCase{"qxdk_no_DoCommandEx", 3, true},
                                           LoadCase{"qxdk_no_DoTraceEx", 5, true},
                                           LoadCase{"qxdk_no_DoTrace", 4, true}),
                         [](const ::testing::TestParamInfo<LoadCase>& info) {
                             // The variant names hold only letters and underscores, so they serve
                             // directly as test names.
                             return std::string(info.param.variant);
                         });

// A library path that never opens, paired with the text the single printed line must contain.
struct UnopenedCase {
    const char* name;
    std::string path;
    const char* reason;  // expected in the printed line
};

TEST(KitLoad, LibraryThatDoesNotOpenPrintsOneLineAndLeavesAnUnloadedKit) {
    const UnopenedCase cases[] = {
        {"missing file", "/nonexistent-qx/lib/libqxdk.so", "/nonexistent-qx/lib/libqxdk.so"},
        // dlopen("") would return the tool itself.
        {"empty installation directory", "", "the installation directory is unknown"},
        {"relative path", "lib/libqxdk.so", "not absolute"},
    };
    for (const UnopenedCase& c : cases) {
        SCOPED_TRACE(c.name);
        KitHandle handle;
        ::testing::internal::CaptureStdout();
        // stdout is captured around this call alone, so the checks see only what loading printed.
        const bool ready =
            initializeKitFromPath(handle, c.path, false, false, false, "/tmp/x.log", {}, {},
                                  "client", test::kTestCallerKey, true, true);
        const std::string out = ::testing::internal::GetCapturedStdout();

        EXPECT_FALSE(ready);
        ASSERT_TRUE(handle);
        // All three paths fail before any library is opened, hence kKitLoadNoLibrary and a null
        // m_hLibrary.
        EXPECT_EQ(handle->m_nLoadError, kKitLoadNoLibrary);
        EXPECT_FALSE(handle->m_bLoaded);
        EXPECT_EQ(handle->m_hLibrary, nullptr);
        // The line must start with this fixed prefix, with the reason after it.
        EXPECT_EQ(out.rfind("Error cargar qxdk: ", 0), 0u) << out;
        EXPECT_NE(out.find(c.reason), std::string::npos) << out;
        EXPECT_EQ(out.back(), '\n');
        // The only newline is the last character, so the message is exactly one line.
        EXPECT_EQ(out.find('\n'), out.size() - 1) << "one line only";

        int value = 0;
        // An unloaded kit refuses requests with kKitDllNotLoaded before anything is sent.
        EXPECT_EQ(getBaseValue(handle, "CMD_PRODUCT", 9, &value), kKitDllNotLoaded);
    }
}

// The DoInitialize record shows each argument as its own member of the initialisation object.
// SECRET appears as <redacted>, and tokenKey names the settings entry whose key made a valid
// token.
TEST_F(KitFixture, InitialisationParametersReachTheKitMemberByMember) {
    KitHandle handle;
    ASSERT_TRUE(initializeKitFromPath(handle, test::kitSimLibrary(), true, true, false,
                                      "/var/log/t.log", {{"AREA_ONE", 0}}, {{"A", 6}},
                                      "Quillgate_Tools", test::kTestCallerKey, true, false));

    const auto records = journal("DoInitialize");
    ASSERT_EQ(records.size(), 1u);
    const nlohmann::json& params = records[0]["params"];
    EXPECT_EQ(params["CLIENT_INITIALIZE_LOG4CPLUS"], true);
    EXPECT_EQ(params["ACTIVATE_FILE_TRACING"], true);
    EXPECT_EQ(params["ACTIVATE_CONSOLE_TRACING"], false);
    EXPECT_EQ(params["ACTIVATE_EXTERNAL_TRACING"], true);
    EXPECT_EQ(params["ACTIVATE_INTERNAL_TRACING"], false);
    EXPECT_EQ(params["FILE_TRACING_PATH"], "/var/log/t.log");
    EXPECT_EQ(params["CLIENT"], "Quillgate_Tools");
    EXPECT_EQ(params["TRACING_AREAS"], (nlohmann::json{{"AREA_ONE", 0u}}));
    // The excluded area's level must arrive as an unsigned number, not merely compare equal to 6.
    ASSERT_TRUE(params["TRACING_EXCLUDED_AREAS"]["A"].is_number_unsigned());
    EXPECT_EQ(params["TRACING_EXCLUDED_AREAS"]["A"], 6u);
    EXPECT_EQ(params["SECRET"], "<redacted>");
    // No member exists beyond the ten checked above.
    EXPECT_EQ(params.size(), 10u);
    EXPECT_EQ(records[0]["tokenValid"], true);
    EXPECT_EQ(records[0]["tokenKey"], "KIT_CALLER_KEY");
}

// DoInitialize's return value decides m_bInitialized: 0 and 28 count as success and 5 does not,
// while the library stays loaded in all three cases.
TEST_F(KitFixture, DoInitializeAnswerDecidesWhetherTheKitIsInitialised) {
    struct Case {
        int rc;
        bool initialised;
    };
    for (const Case c : {Case{0, true}, Case{28, true}, Case{5, false}}) {
        SCOPED_TRACE(c.rc);
        useScenario({{"initialize", {{"rc", c.rc}}}});
        KitHandle handle;
        EXPECT_EQ(initialize(handle), c.initialised);
        EXPECT_TRUE(handle->m_bLoaded);
        EXPECT_EQ(handle->m_bInitialized, c.initialised);
        // Each round releases its handle, so the next round starts with no kit initialised.
        releaseKit(handle);
    }
}

// Uses the process-wide handle, which a failed DoInitialize leaves loaded but not initialised.
TEST_F(KitFixture, UninitialisedKitAnswersUninitializedApiCallAndSendsNothing) {
    useScenario({{"initialize", {{"rc", 1}}}});
    KitHandle& handle = *getKitHandle();
    EXPECT_FALSE(initialize(handle));
    int value = 0;
    // Both the getter and the setter stop at the initialisation check with
    // kKitUninitializedApiCall. No DoCommandEx goes out and no trace is written, since the kit
    // cannot trace.
    EXPECT_EQ(getBaseValue(handle, "CMD_PRODUCT", 9, &value), kKitUninitializedApiCall);
    EXPECT_EQ(setBaseValue(handle, "x", "CMD_PRODUCT", 8, "VALUE"), kKitUninitializedApiCall);
    EXPECT_TRUE(journal("DoCommandEx").empty());
    EXPECT_TRUE(journal("DoTrace").empty());
}

// With a null key no token can be built, so DoInitialize is never called and m_strFailureDetail
// records why.
TEST_F(KitFixture, WithoutACallerKeyTheLibraryLoadsButIsNeverInitialised) {
    KitHandle handle;
    EXPECT_FALSE(initialize(handle, "qxdk", nullptr));
    EXPECT_TRUE(handle->m_bLoaded);
    EXPECT_FALSE(handle->m_bInitialized);
    EXPECT_TRUE(journal("DoInitialize").empty());
    EXPECT_EQ(handle->m_strFailureDetail, "the caller key is unavailable");
}

// The key is well formed but matches neither settings key. The token is still made and sent, the
// library marks it invalid, and the kit stays uninitialised.
TEST_F(KitFixture, TokenUnderAnUnknownKeyIsRefusedByTheAgent) {
    KitHandle handle;
    EXPECT_FALSE(initialize(handle, "qxdk", "0123456789abcdef0123456789abcdef"));
    const auto records = journal("DoInitialize");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]["tokenValid"], false);
    EXPECT_FALSE(handle->m_bInitialized);
}

// Three cases in turn: an empty handle, a loaded kit whose DoInitialize failed, and the
// initialised process-wide kit released twice and then destroyed.
TEST_F(KitFixture, ReleaseUninitialisesOnlyAnInitialisedKitAndOnlyOnce) {
    KitHandle empty;
    releaseKit(empty);
    // Releasing an empty handle does nothing and leaves it empty.
    EXPECT_FALSE(empty);

    useScenario({{"initialize", {{"rc", 3}}}});
    KitHandle notInitialised;
    initialize(notInitialised);
    ASSERT_TRUE(notInitialised->m_bLoaded);
    releaseKit(notInitialised);
    // Release empties the handle even when it has nothing to uninitialise.
    EXPECT_FALSE(notInitialised);
    EXPECT_TRUE(journal("DoUnitialize").empty());

    // Returns to the default scenario so the process-wide kit initialises.
    unsetenv("QXDK_SIM_SCENARIO");
    KitHandle& global = *getKitHandle();
    ASSERT_TRUE(initialize(global));
    releaseKit(global);
    EXPECT_FALSE(global);
    // The second release and destroyKitHandle find nothing left to uninitialise, which the single
    // DoUnitialize record confirms.
    releaseKit(global);
    destroyKitHandle();
    EXPECT_EQ(journal("DoUnitialize").size(), 1u);
}

// Calling initialize on a handle that already holds a kit builds a new CCommandKit. The journal
// order shows the new DoInitialize runs before the old kit's DoUnitialize.
TEST_F(KitFixture, ReinitialisingReleasesTheOldKitAfterTheNewOneIsInitialised) {
    KitHandle handle;
    ASSERT_TRUE(initialize(handle));
    const CCommandKit* first = handle.get();
    ASSERT_TRUE(initialize(handle));
    EXPECT_NE(handle.get(), first);

    std::vector<std::string> calls;
    for (const auto& record : journal()) {
        calls.push_back(record["call"]);
    }
    EXPECT_EQ(calls, (std::vector<std::string>{"DoInitialize", "DoInitialize", "DoUnitialize"}));
    // The second DoInitialize runs while the first kit is still initialised and answers 28, which
    // DoInitializeAnswerDecidesWhetherTheKitIsInitialised shows still counts as initialised.
    EXPECT_EQ(journal("DoInitialize")[1]["rc"], 28);
}

// A kit left in the process-wide handle at exit must be uninitialised exactly once by the exit
// path, with no releaseKit call.
TEST(KitExitHandler, UninitialisesAKitStillHeldAtExit) {
    // A fresh process for the child (a plain fork can hang under the sanitizers' threads).
    // The child runs this test again from the start and finds the parent's folder in the
    // environment, so both use one journal and only the parent owns the folder.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Only the parent creates, and later removes, the folder; the child re-runs this body and
    // takes the folder from QX_TEST_EXIT_DIR.
    std::unique_ptr<test::TempDir> owned;
    const char* inherited = std::getenv("QX_TEST_EXIT_DIR");
    if (inherited == nullptr) {
        owned = std::make_unique<test::TempDir>();
        setenv("QX_TEST_EXIT_DIR", owned->path().c_str(), 1);
    }
    const std::string folder = inherited != nullptr ? inherited : owned->path();
    const std::string journal = folder + "/journal.jsonl";
    // Only the parent writes the settings, which hold just the caller key; the child reads the
    // same file through QXDK_SIM_SETTINGS.
    if (owned) {
        const std::string settings =
            owned->write("qx-tools.conf", std::string("KIT_CALLER_KEY=") + test::kTestCallerKey);
        ::chmod(settings.c_str(), 0600);  // as installed: root's alone
    }
    setenv("QXDK_SIM_SETTINGS", (folder + "/qx-tools.conf").c_str(), 1);
    setenv("QXDK_SIM_JOURNAL", journal.c_str(), 1);

    // The child initialises the process-wide kit and calls exit without releasing it. Exit code 0
    // shows the exit path neither crashed nor hung.
    EXPECT_EXIT(
        {
            initializeKitFromPath(*getKitHandle(), test::kitSimLibrary(), false, false, false,
                                  folder + "/kit.log", {}, {}, "client", test::kTestCallerKey, true,
                                  true);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");

    // Read back in the parent: the child's DoInitialize and the DoUnitialize from its exit path
    // share this journal.
    const std::string text = test::readFile(journal);
    EXPECT_NE(text.find("\"DoInitialize\""), std::string::npos) << text;
    // Every occurrence is counted, rather than testing for one, so a second uninitialisation at
    // exit would be caught.
    std::size_t uninitialisations = 0;
    for (std::size_t at = text.find("\"DoUnitialize\""); at != std::string::npos;
         at = text.find("\"DoUnitialize\"", at + 1)) {
        ++uninitialisations;
    }
    EXPECT_EQ(uninitialisations, 1u) << text;
}

// Traces through an empty handle or a loaded but uninitialised kit must be dropped; only the trace
// made once the kit is ready reaches DoTrace.
TEST_F(KitFixture, KitTraceWritesOnlyThroughAReadyKit) {
    KitHandle handle;
    kitTrace(handle, "AREA", 2, "file", 7, "fn", "empty handle");
    // rc 9 makes DoInitialize fail, leaving the kit loaded but not ready.
    useScenario({{"initialize", {{"rc", 9}}}});
    initialize(handle);
    kitTrace(handle, "AREA", 2, "file", 7, "fn", "not initialised");
    unsetenv("QXDK_SIM_SCENARIO");
    // Re-initialising the same handle under the default scenario makes it ready.
    initialize(handle);
    EXPECT_TRUE(isKitReady(handle));
    kitTrace(handle, "AREA", 2, "file", 7, "fn", "ready");

    const auto traces = journal("DoTrace");
    ASSERT_EQ(traces.size(), 1u);
    // Each argument of kitTrace arrives as its own journal member.
    EXPECT_EQ(traces[0]["area"], "AREA");
    EXPECT_EQ(traces[0]["level"], 2);
    EXPECT_EQ(traces[0]["file"], "file");
    EXPECT_EQ(traces[0]["line"], 7);
    EXPECT_EQ(traces[0]["function"], "fn");
    EXPECT_EQ(traces[0]["message"], "ready");
}

// getKitHandle makes its cell once and returns the same pointer on each call, and the cell starts
// with no kit.
TEST(KitHandleCell, IsCreatedOnceAndStartsEmpty) {
    KitHandle* cell = getKitHandle();
    ASSERT_NE(cell, nullptr);
    EXPECT_FALSE(*cell);
    EXPECT_FALSE(isKitReady(*cell));
    EXPECT_EQ(getKitHandle(), cell);
}

}  // namespace
}  // namespace qx
