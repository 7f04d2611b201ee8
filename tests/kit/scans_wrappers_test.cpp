// The scan and subscription wrappers against the stand-in agent: the exact requests, what
// reaches DoCommandEx besides them (container, callback), and the notifications the agent
// delivers to the callback with the caller's context.
#include "kit/scans.h"

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "kit/wrapper_fixture.h"

namespace qx {
namespace {

using nlohmann::json;

// Checks that the scan start, scan stop and subscription wrappers put exactly the expected request
// on each DoCommandEx call, along with whether a container and a callback went with it, and that
// notifications reach the caller's callback with its context. Each test installs answer rules with
// useRules before readyKit, calls wrappers, then compares sentCalls and the DoTraceEx traces with
// vectors built in call order.
class ScansWrappersTest : public test::WrapperFixture {
  protected:
    // [request text, container passed, callback passed] of every DoCommandEx.
    std::vector<json> sentCalls() const {
        std::vector<json> calls;
        for (const json& record : journal("DoCommandEx")) {
            // Every test compares the container and callback entries with true or false, so only
            // their presence is checked.
            calls.push_back({record["request"], record["container"], record["callback"]});
        }
        return calls;
    }
};

// Does nothing; passing it only makes the recorded callback entry true.
void ignoreNotification(const void*, char*, void*) {}

TEST_F(ScansWrappersTest, StartRequestsCarryFixedMembersOverOptionsAndPathsOnlyForType2) {
    // One rule matches every request whose CMD is CMD_SCAN, so it covers all six starts below.
    useRules({rule({{"CMD", "CMD_SCAN"}}, {{{"answer", R"({"ErrorCode": "17"})"}}})});
    KitHandle& kit = readyKit();
    // NAME and TYPE here differ from the call arguments; the first case expects the arguments' "N"
    // and 2 to win while PROFILE 3 passes through.
    const json options = {{"PROFILE", 3}, {"NAME", "other"}, {"TYPE", 9}};
    const json optionsBefore = options;
    const struct {
        std::function<int()> call;
        const char* request;  // compact form of the exact request
    } cases[] = {
        {[&] { return doScanEx(kit, 2, "N", ignoreNotification, this, {"/p"}, options); },
         R"({"CMD": "CMD_SCAN", "LIST_PATH": ["/p"], "NAME": "N", "OPT": 0, "PROFILE": 3,
             "TYPE": 2})"},
        {[&] {
             // Paths go out as given: the empty entry and the repeated "b" are neither dropped nor
             // merged, and null options add nothing.
             return doScanEx(kit, 2, "N", ignoreNotification, this, {"b", "", "b"}, nullptr);
         },
         R"({"CMD": "CMD_SCAN", "LIST_PATH": ["b", "", "b"], "NAME": "N", "OPT": 0, "TYPE": 2})"},
        {[&] {
             // With type 0 no LIST_PATH is sent even though a path is given, and array options add
             // no members.
             return doScanEx(kit, 0, "N", ignoreNotification, this, {"/p"}, {1, 2});
         },
         R"({"CMD": "CMD_SCAN", "NAME": "N", "OPT": 0, "TYPE": 0})"},
        {[&] { return doScan(kit, 2, "N", ignoreNotification, this, {}); },
         R"({"CMD": "CMD_SCAN", "LIST_PATH": [], "NAME": "N", "OPT": 0, "TYPE": 2})"},
        {[&] { return doScan(kit, 1, "N", ignoreNotification, this, {"/p"}); },
         R"({"CMD": "CMD_SCAN", "NAME": "N", "OPT": 0, "TYPE": 1})"},
        {[&] { return doScan(kit, 4294967295u, "", nullptr, nullptr, {}); },
         R"({"CMD": "CMD_SCAN", "NAME": "", "OPT": 0, "TYPE": 4294967295})"},
    };
    std::vector<json> expected;
    for (const auto& c : cases) {
        // The answer is never read: an error object in it is no failure.
        EXPECT_EQ(c.call(), 0) << c.request;
        // indented turns the compact text into the indented form the wrapper sends; true, true
        // means both container and callback were passed.
        expected.push_back({indented(c.request), true, true});
    }
    expected.back()[2] = false;  // the last start passed no callback
    EXPECT_EQ(sentCalls(), expected);
    EXPECT_EQ(options, optionsBefore);
}

TEST_F(ScansWrappersTest, StopSendsTheNameWithAContainerAndNoCallback) {
    // The answers come in turn: the first stop gets text that is not JSON and still returns 0, the
    // second gets code 5.
    useRules({rule({{"CMD", "CMD_SCAN"}}, {{{"answer", "not json"}}, {{"rc", 5}}})});
    KitHandle& kit = readyKit();
    EXPECT_EQ(stopScan(kit, ""), 0);
    EXPECT_EQ(stopScan(kit, "N"), 5);
    const std::string empty = indented(R"({"CMD": "CMD_SCAN", "NAME": "", "OPT": 3})");
    const std::string named = indented(R"({"CMD": "CMD_SCAN", "NAME": "N", "OPT": 3})");
    EXPECT_EQ(sentCalls(), (std::vector<json>{{empty, true, false}, {named, true, false}}));
    // Only the failing stop is traced, at level 4 under the wrapper's name.
    EXPECT_EQ(traces("DoTraceEx"), (std::vector<json>{{4, "stopScan", "ERROR: 5\n"}}));
}

TEST_F(ScansWrappersTest, SubscriptionsChooseTheCommandByDirectionAndPassNoContainer) {
    useRules({rule({{"CMD", "CMD_ADD_SUBSCRIBE"}}, {{{"rc", 0}}}),
              rule({{"CMD", "CMD_REMOVE_SUBSCRIBE"}}, {{{"rc", 0}}})});
    KitHandle& kit = readyKit();
    using Subscriber = int (*)(KitHandle&, KitCallback, void*, bool);
    const struct {
        Subscriber subscribe;
        int type;
    } cases[] = {
        {setProductStatusSubscribeChange, 0},   {setLanguageSubscribeChange, 1},
        {setWhiteLabelSubscribeChange, 2},      {setAlertsSubscribe, 3},
        {setUIConfigurationSubscribeChange, 5}, {setInternetConnectionSubscribeChange, 6},
        {setVPNStatusSubscribeChange, 7},       {setVPNTrafficSubscribeChange, 8},
    };
    std::vector<json> expected;
    for (const auto& c : cases) {
        // Each wrapper subscribes and then unsubscribes, so 16 calls are expected in this order.
        for (const bool subscribe : {true, false}) {
            EXPECT_EQ(c.subscribe(kit, ignoreNotification, this, subscribe), 0) << c.type;
            const json request = {{"CMD", subscribe ? "CMD_ADD_SUBSCRIBE" : "CMD_REMOVE_SUBSCRIBE"},
                                  {"TYPE", c.type}};
            // No container goes with either direction, but the callback goes even with a removal.
            expected.push_back({request.dump(4), false, true});
        }
    }
    EXPECT_EQ(sentCalls(), expected);
}

TEST_F(ScansWrappersTest, FailuresAreTheKitsCodeOrTheReadinessCode) {
    useRules({rule({{"CMD", "CMD_SCAN"}}, {{{"rc", 17}}}),
              rule({{"CMD", "CMD_ADD_SUBSCRIBE"}}, {{{"rc", 30}}})});
    KitHandle& kit = readyKit();
    EXPECT_EQ(doScanEx(kit, 1, "N", ignoreNotification, this, {}, nullptr), 17);
    EXPECT_EQ(setAlertsSubscribe(kit, ignoreNotification, this, true), 30);
    EXPECT_EQ(traces("DoTraceEx"), (std::vector<json>{{4, "doScanEx", "ERROR: 17\n"},
                                                      {4, "setAlertsSubscribe", "ERROR: 30\n"}}));
    // After release the handle has no kit, so doScan returns 2; a kit that is only loaded gives 6
    // from stopScan.
    releaseKit(*getKitHandle());
    EXPECT_EQ(doScan(*getKitHandle(), 1, "N", ignoreNotification, this, {}), 2);
    EXPECT_EQ(stopScan(loadedOnlyKit(), "N"), 6);
    // Only the two failing calls made before the release reached DoCommandEx.
    EXPECT_EQ(sentCalls().size(), 2u);
}

// Filled on the kit's notification thread and read on the test thread, so texts is touched under
// mutex while notifications may still arrive.
struct Received {
    std::mutex mutex;
    std::vector<std::string> texts;
};

void recordNotification(const void*, char* text, void* context) {
    auto* received = static_cast<Received*>(context);
    std::lock_guard<std::mutex> lock(received->mutex);
    // Copied into a std::string, so nothing depends on the kit's buffer once the callback returns.
    received->texts.emplace_back(text);
}

// The kit calls back on its own thread with the context given; every call is over once the
// kit is released.
TEST_F(ScansWrappersTest, NotificationsReachTheCallbackWithTheCallersContext) {
    // The first notification is a JSON object delivered before doScan returns; the second is raw
    // text delivered 20 ms later.
    useRules({rule({{"CMD", "CMD_SCAN"}},
                   {{{"timeline",
                      {{{"notification", {{"CMD_NUMBER", 2}}}, {"beforeReturn", true}},
                       {{"notification", "{\"CMD_NUMBER\": 1}"}, {"delayMs", 20}}}}}})});
    Received received;
    EXPECT_EQ(doScan(readyKit(), 0, "N", recordNotification, &received, {}), 0);
    {
        std::lock_guard<std::mutex> lock(received.mutex);
        // Only the first is expected by now, and the object arrives compactly dumped, with no
        // space.
        EXPECT_EQ(received.texts, std::vector<std::string>{"{\"CMD_NUMBER\":2}"});
    }
    releaseKit(*getKitHandle());
    // The raw-text notification keeps its space exactly as the rule wrote it.
    EXPECT_EQ(received.texts,
              (std::vector<std::string>{"{\"CMD_NUMBER\":2}", "{\"CMD_NUMBER\": 1}"}));
}

}  // namespace
}  // namespace qx
