#include "sim_agent.h"

#include "caller_token.h"
#include "journal.h"
#include "scenario.h"

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

namespace qx::sim {

namespace {

constexpr const char* kDefaultSettingsPath = "/etc/endpoint-security/endpoint/qx-tools.conf";

// The file's bytes in one allocation of their size (answers may be tens of megabytes).
bool readWholeFile(const std::string& path, std::string* text) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) {
        return false;
    }
    const std::streamoff size = in.tellg();
    if (size < 0) {
        return false;
    }
    text->resize(static_cast<std::size_t>(size));
    in.seekg(0);
    return static_cast<bool>(in.read(text->data(), size));
}

struct AgentState {
    std::mutex mutex;
    int initCount = 0;  // DoInitialize successes not yet matched by DoUnitialize
    Scenario scenario;  // empty rules and useDefaults when no scenario file is given
    std::vector<Rule> defaults;
    std::vector<std::thread> notifiers;

    void joinNotifiers() {
        for (auto& thread : notifiers) {
            if (thread.joinable()) {
                thread.join();
            }
        }
        notifiers.clear();
    }

    // Last resort when the caller unloads the kit without DoUnitialize.
    ~AgentState() { joinNotifiers(); }
};

AgentState& state() {
    static AgentState instance;
    return instance;
}

std::string envOr(const char* name, const std::string& fallback) {
    const char* value = std::getenv(name);
    return (value != nullptr && *value != '\0') ? std::string(value) : fallback;
}

// Which settings key the token was made with; empty when none accepts it.
std::string acceptingKey(const nlohmann::json& params, std::string* error) {
    const std::string settings = envOr("QXDK_SIM_SETTINGS", kDefaultSettingsPath);
    const auto secret = params.find("SECRET");
    if (secret == params.end() || !secret->is_string()) {
        *error = "no SECRET";
        return {};
    }
    const std::time_t now = std::time(nullptr);
    bool anyKey = false;
    for (const char* name : {"KIT_CALLER_KEY", "KIT_DEFAULT_CLIENT_KEY"}) {
        const std::string key = readSetting(settings, name);
        anyKey = anyKey || !key.empty();
        if (key.size() == 32 && verifyCallerToken(secret->get<std::string>(), key, now)) {
            return name;
        }
    }
    *error = anyKey ? "token rejected" : "no keys in " + settings;
    return {};
}

// Loads the scenario named by QXDK_SIM_SCENARIO and the default table into the state.
bool loadScenario(AgentState& s, std::string* error) {
    Scenario defaults;
    if (!parseScenario(defaultScenarioText(), &defaults, error)) {
        *error = "built-in table: " + *error;
        return false;
    }
    s.defaults = std::move(defaults.rules);
    s.scenario = Scenario{};
    s.scenario.useDefaults = true;
    const char* path = std::getenv("QXDK_SIM_SCENARIO");
    if (path == nullptr || *path == '\0') {
        return true;
    }
    std::string text;
    if (!readWholeFile(path, &text)) {
        *error = std::string("cannot read scenario ") + path;
        return false;
    }
    return parseScenario(text, &s.scenario, error);
}

void startNotifier(AgentState& s, std::vector<std::string> notes, KitCallback callback,
                   void* context) {
    s.notifiers.emplace_back([notes = std::move(notes), callback, context]() {
        for (const auto& note : notes) {
            journal({{"call", "Callback"}, {"notification", note}});
            std::vector<char> buffer(note.begin(), note.end());
            buffer.push_back('\0');
            callback(&state(), buffer.data(), context);
        }
    });
}

}  // namespace

int initialize(const char* parameters) {
    const std::string text = parameters != nullptr ? parameters : "";
    nlohmann::json record = {{"call", "DoInitialize"}, {"tokenValid", false}};
    nlohmann::json params = nlohmann::json::parse(text, nullptr, false);
    const auto finish = [&record](int rc) {
        record["rc"] = rc;
        journal(record);
        return rc;
    };
    if (params.is_discarded() || !params.is_object()) {
        record["params"] = nullptr;
        record["paramsText"] = redactText(text);
        record["error"] = "parameters are not a JSON object";
        return finish(kRcInvalidParameters);
    }
    record["params"] = redactJson(params);

    std::string error;
    const std::string key = acceptingKey(params, &error);
    if (key.empty()) {
        // A real agent refuses a caller it cannot authenticate.
        record["error"] = error;
        return finish(kRcAccessDenied);
    }
    record["tokenValid"] = true;
    record["tokenKey"] = key;

    AgentState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.initCount > 0) {
        ++s.initCount;
        return finish(kRcAlreadyInitialized);
    }
    if (!loadScenario(s, &error)) {
        record["error"] = error;
        return finish(kRcUnknownError);
    }
    const int rc = s.scenario.initializeRc.value_or(kRcSuccess);
    if (rc == kRcSuccess || rc == kRcAlreadyInitialized) {
        s.initCount = 1;
    }
    return finish(rc);
}

int uninitialize() {
    AgentState& s = state();
    int rc = kRcSuccess;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (s.initCount == 0) {
            rc = kRcAlreadyUninitialized;
        } else if (--s.initCount == 0) {
            s.joinNotifiers();
            s.scenario = Scenario{};
            s.defaults.clear();
        }
    }
    journal({{"call", "DoUnitialize"}, {"rc", rc}});
    return rc;
}

int commandEx(const char* request, IDoCommandExContainer* result, KitCallback callback,
              void* context) {
    nlohmann::json record = {{"call", "DoCommandEx"},
                             {"container", result != nullptr},
                             {"callback", callback != nullptr},
                             {"unmatched", false}};
    const auto finish = [&record](int rc) {
        record["rc"] = rc;
        journal(record);
        return rc;
    };
    if (request == nullptr) {
        record["request"] = nullptr;
        return finish(kRcInvalidParameters);
    }
    record["request"] = redactText(request);
    const nlohmann::json parsed = nlohmann::json::parse(request, nullptr, false);
    if (parsed.is_discarded()) {
        record["error"] = "request is not JSON";
        return finish(kRcInvalidParameters);
    }

    AgentState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.initCount == 0) {
        return finish(kRcUninitializedApiCall);
    }
    Rule* rule = findRule(s.scenario.rules, parsed);
    if (rule == nullptr && s.scenario.useDefaults) {
        rule = findRule(s.defaults, parsed);
    }
    if (rule == nullptr) {
        record["unmatched"] = true;
        return finish(kRcNotImplemented);
    }
    const Answer& answer = nextAnswer(*rule);
    if (callback != nullptr && !answer.notifications.empty()) {
        startNotifier(s, answer.notifications, callback, context);
    }
    if (result != nullptr && !answer.noResult) {
        if (answer.file.empty()) {
            result->SetResult(answer.text.c_str());
        } else {
            std::string text;  // read per use and freed at once, as a real agent's reply
            if (!readWholeFile(answer.file, &text)) {
                record["error"] = "cannot read answer file " + answer.file;
                return finish(kRcUnknownError);
            }
            result->SetResult(text.c_str());
        }
    }
    return finish(answer.rc);
}

int command(const char* request, IDoCommandExContainer* result) {
    journal({{"call", "DoCommand"},
             {"request", request != nullptr ? nlohmann::json(redactText(request)) : nullptr},
             {"container", result != nullptr},
             {"rc", kRcNotImplemented}});
    return kRcNotImplemented;
}

int commandRelease(void* resource) {
    journal({{"call", "DoCommandRelease"}, {"resource", resource != nullptr}, {"rc", kRcSuccess}});
    return kRcSuccess;
}

void trace(const char* call, const char* area, int level, const char* sourceFile, int line,
           const char* function, const char* message) {
    const auto text = [](const char* value) {
        return value != nullptr ? nlohmann::json(value) : nlohmann::json(nullptr);
    };
    journal({{"call", call},
             {"area", text(area)},
             {"level", level},
             {"file", text(sourceFile)},
             {"line", line},
             {"function", text(function)},
             {"message", text(message)}});
}

}  // namespace qx::sim
