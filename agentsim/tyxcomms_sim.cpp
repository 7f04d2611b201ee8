#include "tyxcomms_sim.h"

#include "journal.h"
#include "support/json/json_parse.h"

#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

namespace qx::sim::tyxcomms {

namespace {

// The comm state a request reports unless the scenario sets commState.
constexpr std::uint32_t kStateFinishedOk = 11;

// What a request created by the manager reports.
struct RequestScript {
    // A scenario "request" object that names only some members keeps these defaults for the rest,
    // so {"httpCode": 404} still answers body "OK" and result 0.
    std::uint32_t result = 0;
    unsigned long httpCode = 200;
    std::uint32_t lastErr = 0;
    unsigned long lastWinErr = 0;
    std::uint32_t commState = kStateFinishedOk;
    unsigned long lastLibErr = 0;
    std::optional<std::string> lastLibErrMsg;
    std::string body = "OK";
};

struct Scenario {
    bool initLibrary = true;          // tyxComms_InitLibrary's answer
    bool manager = true;              // tyxComms_GetCommManager hands out a manager
    std::uint32_t createRequest = 0;  // CreateRequest's result
    std::optional<RequestScript> request = RequestScript{};  // null: none handed out
};

// An absent member leaves the target untouched. A member of the wrong type makes get<T> throw
// nlohmann::json::exception, which loadScenario reports as an invalid scenario.
template <typename T>
void readMember(const nlohmann::json& object, const char* name, T* target) {
    const auto found = object.find(name);
    if (found != object.end()) {
        *target = found->get<T>();
    }
}

RequestScript parseRequest(const nlohmann::json& object) {
    RequestScript script;
    readMember(object, "result", &script.result);
    readMember(object, "httpCode", &script.httpCode);
    readMember(object, "lastErr", &script.lastErr);
    readMember(object, "lastWinErr", &script.lastWinErr);
    readMember(object, "commState", &script.commState);
    readMember(object, "lastLibErr", &script.lastLibErr);
    readMember(object, "body", &script.body);
    // An explicit null keeps the message unset, so GetLastLibErrMsg returns nullptr rather than an
    // empty string.
    const auto message = object.find("lastLibErrMsg");
    if (message != object.end() && !message->is_null()) {
        script.lastLibErrMsg = message->get<std::string>();
    }
    return script;
}

// The scenario named by TYXCOMMS_SIM_SCENARIO, or the healthy library when it is unset.
bool loadScenario(Scenario* scenario, std::string* error) {
    *scenario = Scenario{};
    // An unset or empty variable means the default scenario and success.
    const char* path = std::getenv("TYXCOMMS_SIM_SCENARIO");
    if (path == nullptr || *path == '\0') {
        return true;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = std::string("cannot read scenario ") + path;
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    try {
        const nlohmann::json document = qx::parseJsonLimited(text.str(), qx::JsonTail::kRefused);
        if (!document.is_object()) {
            *error = "scenario is not an object";
            return false;
        }
        readMember(document, "initLibrary", &scenario->initLibrary);
        readMember(document, "manager", &scenario->manager);
        readMember(document, "createRequest", &scenario->createRequest);
        // An absent "request" keeps the default script, null means CreateRequest hands out no
        // request, and an object overrides the defaults member by member.
        const auto request = document.find("request");
        if (request != document.end()) {
            scenario->request = request->is_null()
                                    ? std::nullopt
                                    : std::optional<RequestScript>(parseRequest(*request));
        }
    } catch (const nlohmann::json::exception& exception) {
        *error = std::string("invalid scenario: ") + exception.what();
        return false;
    }
    return true;
}

// Counts requests that are created but not yet released.
int g_openRequests = 0;

class SimRequest final : public ITyxCommRequest {
  public:
    explicit SimRequest(RequestScript script) : m_script(std::move(script)) { ++g_openRequests; }
    ~SimRequest() { --g_openRequests; }

    std::uint32_t GetCommState() override { return answer("GetCommState", m_script.commState); }
    std::uint32_t GetLastErr() override { return answer("GetLastErr", m_script.lastErr); }
    unsigned long GetLastWinErr() override { return answer("GetLastWinErr", m_script.lastWinErr); }
    unsigned long GetHttpCode() override { return answer("GetHttpCode", m_script.httpCode); }
    unsigned long GetLastLibErr() override { return answer("GetLastLibErr", m_script.lastLibErr); }
    const char* GetLastLibErrMsg() override {
        journal({{"call", "GetLastLibErrMsg"}});
        return m_script.lastLibErrMsg ? m_script.lastLibErrMsg->c_str() : nullptr;
    }
    const void* GetResponseData() override {
        journal({{"call", "GetResponseData"}});
        // The pointer stays valid only until ReleaseRequest deletes this request.
        return m_script.body.data();
    }
    std::size_t GetResponseSize() override {
        return answer("GetResponseSize", m_script.body.size());
    }
    std::uint32_t GetResult() override { return answer("GetResult", m_script.result); }
    // The record is written before the delete. After this call the caller must not use the
    // request, and the destructor lowers g_openRequests.
    void ReleaseRequest() override {
        journal({{"call", "ReleaseRequest"}});
        delete this;
    }

  private:
    template <typename T>
    T answer(const char* call, T value) {
        journal({{"call", call}});
        return value;
    }

    RequestScript m_script;
};

class SimManager final : public ITyxCommManager {
  public:
    explicit SimManager(const Scenario& scenario) : m_scenario(scenario) {}

    // The scenario's createRequest code is returned whether or not a request was handed out. With
    // a null out-pointer or a null script, nothing is allocated and *request is left unchanged.
    std::uint32_t CreateRequest(int action, const char* url, int mode,
                                ITyxCommRequest** request) override {
        nlohmann::json record = {{"call", "CreateRequest"},
                                 {"action", action},
                                 {"mode", mode},
                                 {"rc", m_scenario.createRequest}};
        record["url"] = url != nullptr ? nlohmann::json(redactUrlUserInfo(url)) : nullptr;
        const bool handsOut = request != nullptr && m_scenario.request.has_value();
        record["request"] = handsOut;
        if (handsOut) {
            *request = new SimRequest(*m_scenario.request);
        }
        journal(record);
        return m_scenario.createRequest;
    }

    // Always answers 0. The option is only journalled, so it has no effect on later requests.
    std::uint32_t SetOption(int option, const void* value, std::size_t size) override {
        nlohmann::json record = {{"call", "SetOption"}, {"option", option}, {"size", size}};
        if (value != nullptr) {
            // The text the caller passed, without the terminating NUL that size counts.
            const char* bytes = static_cast<const char*>(value);
            // With "abc\0" and size 4 the record holds "abc" and terminated true. With "abc" and
            // size 3 it holds "abc" and false. With size 0 it holds an empty string.
            const bool terminated = size > 0 && bytes[size - 1] == '\0';
            record["value"] = std::string(bytes, terminated ? size - 1 : size);
            record["terminated"] = terminated;
        }
        journal(record);
        return 0;
    }

  private:
    Scenario m_scenario;
};

bool g_initialized = false;
std::unique_ptr<SimManager> g_manager;

}  // namespace

std::string redactUrlUserInfo(const std::string& url) {
    const std::size_t separator = url.find("://");
    const std::size_t start = separator == std::string::npos ? 0 : separator + 3;
    const std::size_t end = url.find_first_of("/?#", start);
    const std::size_t at = url.rfind('@', end);
    if (at == std::string::npos || at < start) {
        return url;
    }
    return url.substr(0, start) + kRedacted + url.substr(at);
}

// The scenario is reloaded on every call. A load failure, a second call while initialised, or
// initLibrary false in the scenario all return false and leave g_manager as it was. The version is
// only journalled.
bool initLibrary(int version) {
    nlohmann::json record = {{"call", "tyxComms_InitLibrary"}, {"version", version}};
    Scenario scenario;
    std::string error;
    bool ok = loadScenario(&scenario, &error);
    if (!ok) {
        record["error"] = error;
    } else if (g_initialized) {
        record["error"] = "already initialised";
        ok = false;
    } else {
        ok = scenario.initLibrary;
    }
    if (ok) {
        g_initialized = true;
        // With manager false, the library counts as initialised but getCommManager answers null.
        if (scenario.manager) {
            g_manager = std::make_unique<SimManager>(scenario);
        }
    }
    record["rc"] = ok;
    journal(record);
    return ok;
}

// The manager pointer is returned even when the library is not initialised; the record then
// carries an error. g_manager is set only by a successful initLibrary and reset by releaseLibrary,
// so it is null in that case.
ITyxCommManager* getCommManager() {
    nlohmann::json record = {{"call", "tyxComms_GetCommManager"},
                             {"manager", g_manager != nullptr}};
    if (!g_initialized) {
        record["error"] = "library not initialised";
    }
    journal(record);
    return g_manager.get();
}

// Requests still open survive the manager's destruction because each holds its own copy of the
// script.
void releaseLibrary() {
    nlohmann::json record = {{"call", "tyxComms_ReleaseLibrary"}, {"openRequests", g_openRequests}};
    if (!g_initialized) {
        record["error"] = "library not initialised";
    }
    journal(record);
    g_manager.reset();
    g_initialized = false;
}

}  // namespace qx::sim::tyxcomms
