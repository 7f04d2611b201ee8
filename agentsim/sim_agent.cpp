#include "sim_agent.h"

#include "caller_token.h"
#include "journal.h"
#include "scenario.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

namespace qx::sim {

namespace {

constexpr const char* kDefaultSettingsPath = "/etc/endpoint-security/endpoint/qx-tools.conf";
constexpr const char* kKitThreadName = "qxdk-kit";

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

// The requests received since initialisation, for timeline steps that wait for one. Apart
// from the agent's mutex, which DoCommandEx and DoUnitialize hold while notifiers run.
struct RequestLog {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<nlohmann::json> requests;
    bool closing = false;  // the last DoUnitialize is under way: waiting steps give up

    std::size_t size() {
        std::lock_guard<std::mutex> lock(mutex);
        return requests.size();
    }
    void add(const nlohmann::json& request) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            requests.push_back(request);
        }
        changed.notify_all();
    }
    void setClosing(bool value) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            closing = value;
            if (!value) {
                requests.clear();
            }
        }
        changed.notify_all();
    }
    // True once a request from index `from` on matches; false when closing came first.
    bool waitFor(const nlohmann::json& match, std::size_t from) {
        std::unique_lock<std::mutex> lock(mutex);
        for (std::size_t next = from;;) {
            for (; next < requests.size(); ++next) {
                if (requestMatches(match, requests[next])) {
                    return true;
                }
            }
            if (closing) {
                return false;
            }
            changed.wait(lock);
        }
    }
};

// How one DoCommandEx call and its notifier thread meet.
struct CallProgress {
    std::mutex mutex;
    std::condition_variable changed;
    bool beforeDelivered = false;  // every "beforeReturn" step was delivered
    bool returning = false;        // DoCommandEx is returning

    void set(bool CallProgress::*flag) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            this->*flag = true;
        }
        changed.notify_all();
    }
    void waitFor(bool CallProgress::*flag) {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [this, flag] { return this->*flag; });
    }
};

// Opens the calling thread's mask to the scenario's "unblockInThreads", as a kit whose threads
// set their own mask: a process-directed signal may then be delivered there.
void unblockInThisThread(const std::vector<int>& signals) {
    if (signals.empty()) {
        return;
    }
    sigset_t set;
    sigemptyset(&set);
    for (const int signalNumber : signals) {
        sigaddset(&set, signalNumber);
    }
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

// One read() of up to 16 bytes from the FIFO at `path`, as a kit's thread waits on its
// connection, journaled as {"call": "KitThreadRead", "rc": n, "read": bytes} or with "error"
// (an EINTR is not retried: that is what the record is for). Opened without waiting for a
// writer; with none, the read meets the end at once.
void readOnceFrom(const std::string& path) {
    nlohmann::json record = {{"call", "KitThreadRead"}};
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 || ::fcntl(fd, F_SETFL, 0) != 0) {
        record["error"] = std::string("open: ") + std::strerror(errno);
    } else {
        char buffer[16];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        record["rc"] = n;
        if (n < 0) {
            record["error"] = std::strerror(errno);
        } else {
            record["read"] = std::string(buffer, static_cast<std::size_t>(n));
        }
    }
    if (fd >= 0) {
        ::close(fd);
    }
    journal(record);
}

// Ends the process as a kit's thread can, as `then` names it (nothing for ""): a std::bad_alloc
// that nothing catches (std::terminate under the caller's handler), std::terminate itself,
// exit(3), _exit(3), quick_exit(3), abort(), or a read through a null pointer (SIGSEGV).
void endTheProcess(const std::string& then) {
    if (then == "throwBadAlloc") {
        throw std::bad_alloc();
    }
    if (then == "terminate") {
        std::terminate();
    }
    if (then == "exit") {
        std::exit(3);
    }
    if (then == "_exit") {
        ::_exit(3);
    }
    if (then == "quick_exit") {
        std::quick_exit(3);
    }
    if (then == "abort") {
        std::abort();
    }
    if (then == "nullRead") {
        static volatile int* volatile nowhere = nullptr;
        (void)*nowhere;
    }
}

// A thread of the kit's own, as real kits keep one for their connection to the agent. It
// runs with the signal mask of the thread that started it, apart from the signals it is told
// to open, so a signal the caller left open in that thread may be delivered here.
class KitThread {
  public:
    // Returns once the thread runs its own code: until then it may still have every signal
    // blocked, as the thread library starts it. With a FIFO's path, the thread first waits
    // in one read() from it; then, as `then` says, it ends the process as a kit's thread can:
    // see endTheProcess.
    void start(const std::vector<int>& unblock, const std::string& readFrom,
               const std::string& then) {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_stopping = false;
        m_running = false;
        m_thread = std::thread([this, unblock, readFrom, then] {
            // Named as real kits name theirs, so that a test can tell it from the caller's.
            pthread_setname_np(pthread_self(), kKitThreadName);
            unblockInThisThread(unblock);
            {
                std::lock_guard<std::mutex> own(m_mutex);
                m_running = true;
            }
            m_changed.notify_all();
            if (!readFrom.empty()) {
                readOnceFrom(readFrom);
            }
            endTheProcess(then);
            std::unique_lock<std::mutex> own(m_mutex);
            m_changed.wait(own, [this] { return m_stopping; });
        });
        m_changed.wait(lock, [this] { return m_running; });
    }
    void join() {
        if (!m_thread.joinable()) {
            return;
        }
        // exit() called by the thread itself releases the kit on it.
        if (m_thread.get_id() == std::this_thread::get_id()) {
            m_thread.detach();
            return;
        }
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stopping = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }
    ~KitThread() { join(); }

  private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_running = false;
    bool m_stopping = false;
    std::thread m_thread;
};

struct AgentState {
    std::mutex mutex;
    RequestLog requestLog;
    int initCount = 0;  // DoInitialize successes not yet matched by DoUnitialize
    Scenario scenario;  // empty rules and useDefaults when no scenario file is given
    std::vector<Rule> defaults;
    std::vector<std::thread> notifiers;
    KitThread kitThread;  // started by DoInitialize when the scenario asks for it

    // Steps still waiting for a request give up first, so that every join returns.
    void joinNotifiers() {
        requestLog.setClosing(true);
        for (auto& thread : notifiers) {
            if (thread.joinable()) {
                thread.join();
            }
        }
        notifiers.clear();
        requestLog.setClosing(false);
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

// The caller's command line as the process list shows it to every user: /proc/self/cmdline,
// its words ended by NULs.
std::string commandLineText() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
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

// Makes what the scenario asks of the whole process, with a journal record of it; `when` is
// "load", "initialize" or "command".
void changeProcess(const ProcessChanges& changes, const char* when) {
    if (!changes.defaultSigpipe && changes.defaultSignals.empty() &&
        changes.workingFolder.empty()) {
        return;
    }
    nlohmann::json record = {{"call", "ProcessChange"}, {"when", when}};
    if (changes.defaultSigpipe) {
        std::signal(SIGPIPE, SIG_DFL);
        record["defaultSigpipe"] = true;
    }
    if (!changes.defaultSignals.empty()) {
        for (const int signalNumber : changes.defaultSignals) {
            std::signal(signalNumber, SIG_DFL);
        }
        record["defaultSignals"] = changes.defaultSignals;
    }
    if (!changes.workingFolder.empty()) {
        record["workingFolder"] = changes.workingFolder;
        if (::chdir(changes.workingFolder.c_str()) != 0) {
            record["error"] = std::strerror(errno);
        }
    }
    journal(record);
}

// A kit may change the process as soon as it is loaded, before any entry point is called.
struct LoadTimeChanges {
    LoadTimeChanges() {
        const char* path = std::getenv("QXDK_SIM_SCENARIO");
        std::string text;
        Scenario scenario;
        std::string error;
        // A scenario that cannot be read is DoInitialize's to report.
        if (path != nullptr && *path != '\0' && readWholeFile(path, &text) &&
            parseScenario(text, &scenario, &error)) {
            changeProcess(scenario.atLoad, "load");
        }
    }
};

void deliver(const NotificationStep& step, KitCallback callback, void* context) {
    void* const passedContext = step.nullContext ? nullptr : context;
    journal({{"call", "Callback"},
             {"notification", step.text ? nlohmann::json(*step.text) : nlohmann::json(nullptr)},
             {"context", passedContext != nullptr}});
    if (!step.text) {
        callback(&state(), nullptr, passedContext);
        return;
    }
    // A writable copy: the callback's parameter is not const, and the text is ours.
    std::vector<char> buffer(step.text->begin(), step.text->end());
    buffer.push_back('\0');
    callback(&state(), buffer.data(), passedContext);
}

// Waits until the reader of standard output has gone (poll reports an error on the write end
// of its pipe); false when the agent is going away first.
bool waitForOutputClosed(RequestLog& requestLog) {
    for (;;) {
        pollfd output = {STDOUT_FILENO, 0, 0};
        if (::poll(&output, 1, 50) > 0 && (output.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
            return true;
        }
        std::lock_guard<std::mutex> lock(requestLog.mutex);
        if (requestLog.closing) {
            return false;
        }
    }
}

// Runs the timeline on a thread of its own; `requestsBefore` is the number of requests seen
// before this one, so that "afterRequest" waits only for later ones.
void startNotifier(AgentState& s, const std::vector<NotificationStep>& timeline,
                   KitCallback callback, void* context, std::shared_ptr<CallProgress> progress,
                   std::size_t requestsBefore) {
    const std::vector<int> unblock = s.scenario.unblockInThreads;
    s.notifiers.emplace_back(
        [&s, timeline, callback, context, progress, requestsBefore, unblock]() {
            unblockInThisThread(unblock);
            bool beforePhase = true;
            for (const NotificationStep& step : timeline) {
                if (beforePhase && !step.beforeReturn) {
                    beforePhase = false;
                    progress->set(&CallProgress::beforeDelivered);
                }
                if (step.afterReturn) {
                    progress->waitFor(&CallProgress::returning);
                }
                if (!step.afterRequest.is_null() &&
                    !s.requestLog.waitFor(step.afterRequest, requestsBefore + 1)) {
                    return;  // the agent is going away: the rest is never delivered
                }
                if (step.afterOutputClosed && !waitForOutputClosed(s.requestLog)) {
                    return;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(step.delayMs));
                deliver(step, callback, context);
            }
            progress->set(&CallProgress::beforeDelivered);
        });
}

const LoadTimeChanges loadTimeChanges;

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
    if (s.scenario.recordCommandLine) {
        record["commandLine"] = commandLineText();
    }
    const int rc = s.scenario.initializeRc.value_or(kRcSuccess);
    if (rc == kRcSuccess || rc == kRcAlreadyInitialized) {
        s.initCount = 1;
        if (s.scenario.startThread) {
            s.kitThread.start(s.scenario.unblockInThreads, s.scenario.threadReadsFrom,
                              s.scenario.threadThen);
        }
        changeProcess(s.scenario.atInitialize, "initialize");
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
            s.kitThread.join();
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
    const std::size_t requestsBefore = s.requestLog.size();
    s.requestLog.add(parsed);
    Rule* rule = findRule(s.scenario.rules, parsed);
    if (rule == nullptr && s.scenario.useDefaults) {
        rule = findRule(s.defaults, parsed);
    }
    if (rule == nullptr) {
        record["unmatched"] = true;
        return finish(kRcNotImplemented);
    }
    const Answer& answer = nextAnswer(*rule);
    changeProcess(answer.changes, "command");
    // A slow agent: the caller waits inside DoCommandEx (other calls wait for the lock).
    std::this_thread::sleep_for(std::chrono::milliseconds(answer.delayMs));
    std::shared_ptr<CallProgress> progress;
    if (callback != nullptr && !answer.timeline.empty()) {
        progress = std::make_shared<CallProgress>();
        startNotifier(s, answer.timeline, callback, context, progress, requestsBefore);
        progress->waitFor(&CallProgress::beforeDelivered);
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
    const int rc = finish(answer.rc);
    if (progress) {
        progress->set(&CallProgress::returning);
    }
    return rc;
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
