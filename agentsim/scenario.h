// Scenario of the stand-in agent: rules that match requests on their members and the
// answers (return code, raw answer text, notification timeline) given to successive matches.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace qx::sim {

// One notification for the request's callback, delivered in order on the stand-in's thread.
struct NotificationStep {
    std::optional<std::string> text;  // nullopt: the callback gets a null text
    int delayMs = 0;                  // pause before this step
    bool beforeReturn = false;        // DoCommandEx returns only once this step was delivered
    bool afterReturn = false;         // not before DoCommandEx is returning
    bool nullContext = false;         // the callback gets a null context
    nlohmann::json afterRequest;      // object: wait for a later request matching it
    bool afterOutputClosed = false;   // wait until the reader of standard output has gone
};

// What a kit may do to the whole process it is loaded into: put SIGPIPE, or other signals,
// back to their default action, or change the working folder (empty: left alone).
struct ProcessChanges {
    bool defaultSigpipe = false;
    std::vector<int> defaultSignals;
    std::string workingFolder;
};

struct Answer {
    int rc = 0;
    bool noResult = false;                   // SetResult is not called at all
    int delayMs = 0;                         // DoCommandEx answers only after this pause
    std::string text;                        // handed to SetResult as is
    std::string file;                        // else: a file whose bytes are handed over
    std::vector<NotificationStep> timeline;  // "notifications" and "timeline" alike
    ProcessChanges changes;                  // made by DoCommandEx before it answers
};

struct Rule {
    nlohmann::json match;  // object: every member must equal the request's member
    std::vector<Answer> answers;
    std::size_t used = 0;  // how many requests this rule answered so far
};

struct Scenario {
    std::optional<int> initializeRc;    // DoInitialize's answer once the caller is accepted
    bool recordCommandLine = false;     // DoInitialize journals the caller's command line
    bool startThread = false;           // DoInitialize starts a thread of the kit's own
    std::string threadReadsFrom;        // a FIFO that thread reads one byte from first
    std::string threadThen;             // how it ends the process next, if at all (README)
    std::vector<int> unblockInThreads;  // signals every thread of the stand-in opens its mask to
    ProcessChanges atLoad;              // made when the library is loaded
    ProcessChanges atInitialize;        // made by a successful DoInitialize
    bool useDefaults = false;           // fall back to the built-in healthy table
    std::vector<Rule> rules;
};

// Parses a scenario document; false with a reason in *error when it is malformed.
bool parseScenario(const std::string& text, Scenario* scenario, std::string* error);

// The built-in healthy agent (default_scenario.json compiled in).
const std::string& defaultScenarioText();

// Every member of `match` (an object) equals the request's member of that name.
bool requestMatches(const nlohmann::json& match, const nlohmann::json& request);

// First rule of `rules` whose "match" members all equal the request's; null if none.
Rule* findRule(std::vector<Rule>& rules, const nlohmann::json& request);

// The answer for the next use of `rule`: answers in order, the last one repeating.
const Answer& nextAnswer(Rule& rule);

}  // namespace qx::sim
