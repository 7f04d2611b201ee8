/*
 * Turns a scenario JSON document into Scenario structures and chooses answers for incoming
 * requests. parseScenario parses through qx::parseJsonLimited and walks "initialize", "atLoad",
 * "unblockInThreads" and "requests". It passes each answer to parseAnswer, which relies on
 * parseChanges, parseSignals, decodeHex and parseStep, and ends with checkTimeline. Results are
 * built in a local Scenario and moved out only on success, so a failed parse leaves *scenario
 * unchanged. At run time findRule picks a rule and nextAnswer advances that rule's `used` counter,
 * the only state these functions change.
 */
#include "scenario.h"

#include <csignal>
#include <set>
#include <string>

#include "support/crypto/hex_digits.h"
#include "support/json/json_parse.h"

namespace qx::sim {

namespace {

// Null means the callback gets a null text. A string is passed as is; any other value is passed as
// its compact dump, e.g. {"a":1} becomes the text {"a":1}.
std::optional<std::string> noteText(const nlohmann::json& note) {
    if (note.is_null()) {
        return std::nullopt;
    }
    return note.is_string() ? note.get<std::string>() : note.dump();
}

bool parseStep(const nlohmann::json& item, NotificationStep* step, std::string* error) {
    if (!item.is_object() || !item.contains("notification")) {
        *error = "a timeline step needs a \"notification\"";
        return false;
    }
    step->text = noteText(item.at("notification"));
    // value() throws a type_error when a member is present with an incompatible type;
    // parseScenario turns it into the error text.
    step->delayMs = item.value("delayMs", 0);
    step->beforeReturn = item.value("beforeReturn", false);
    // Every timeline step is exactly one of before-return or after-return.
    step->afterReturn = !step->beforeReturn;
    step->nullContext = item.value("nullContext", false);
    step->afterRequest = item.value("afterRequest", nlohmann::json());
    step->afterOutputClosed = item.value("afterOutputClosed", false);
    // afterRequest defaults to null, meaning no wait; anything other than null must be an object
    // pattern for requestMatches.
    if (step->delayMs < 0 || (!step->afterRequest.is_null() && !step->afterRequest.is_object())) {
        *error =
            "a timeline step has a negative delay or an \"afterRequest\" that is not an object";
        return false;
    }
    return true;
}

// Steps delivered before DoCommandEx returns must all come first: nothing after them can be
// waited for while the call is still running.
bool checkTimeline(const std::vector<NotificationStep>& timeline, std::string* error) {
    // Example: steps [before, after, before] fail at the third step because afterSeen is already
    // true, while [before, before, after] pass.
    bool afterSeen = false;
    for (const NotificationStep& step : timeline) {
        if (step.beforeReturn &&
            (afterSeen || !step.afterRequest.is_null() || step.afterOutputClosed)) {
            *error = "\"beforeReturn\" steps come first and wait for nothing";
            return false;
        }
        afterSeen = afterSeen || !step.beforeReturn;
    }
    return true;
}

// "answerHex": the answer's bytes as pairs of hexadecimal digits, for answers that are not
// valid UTF-8 (a scenario file, being JSON, cannot hold such bytes in a string).
bool decodeHex(const std::string& hex, std::string* bytes, std::string* error) {
    // Each pair of digits gives high * 16 + low, e.g. digit values 1 and 10 give byte 26. An empty
    // string yields no bytes and succeeds.
    if (hex.size() % 2 != 0) {
        *error = "\"answerHex\" has an odd number of digits";
        return false;
    }
    bytes->clear();
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int high = hexDigitValue(hex[i]);
        const int low = hexDigitValue(hex[i + 1]);
        if (high < 0 || low < 0) {
            *error = "\"answerHex\" holds a character that is not hexadecimal";
            return false;
        }
        // Values up to 255 are stored as char, so bytes above 127 come through even where char is
        // signed.
        bytes->push_back(static_cast<char>(high * 16 + low));
    }
    return true;
}

// A list of signal numbers (absent: none); false for anything else.
bool parseSignals(const nlohmann::json& item, const char* key, std::vector<int>* signals,
                  std::string* error) {
    const auto list = item.find(key);
    if (list == item.end()) {
        return true;
    }
    // Collection stops at the first element that is not an integer from 1 to NSIG - 1. The size
    // comparison then catches the early stop, so a non-array or any bad element fails. An empty
    // array succeeds with no signals.
    if (list->is_array()) {
        for (const auto& number : *list) {
            if (!number.is_number_integer() || number.get<int>() < 1 || number.get<int>() >= NSIG) {
                break;
            }
            signals->push_back(number.get<int>());
        }
        if (signals->size() == list->size()) {
            return true;
        }
    }
    *error = std::string("\"") + key + "\" is not a list of signal numbers";
    return false;
}

// "defaultSigpipe", "defaultSignals" and "workingFolder" of an object of the scenario.
bool parseChanges(const nlohmann::json& item, ProcessChanges* changes, std::string* error) {
    changes->defaultSigpipe = item.value("defaultSigpipe", false);
    if (!parseSignals(item, "defaultSignals", &changes->defaultSignals, error)) {
        return false;
    }
    changes->workingFolder = item.value("workingFolder", "");
    // value() returns "" both when the member is absent and when it is empty, so contains() is
    // what rejects an explicit empty folder.
    if (item.contains("workingFolder") && changes->workingFolder.empty()) {
        *error = "\"workingFolder\" is empty";
        return false;
    }
    return true;
}

bool parseAnswer(const nlohmann::json& item, Answer* answer, std::string* error) {
    if (!item.is_object()) {
        *error = "an answer is not an object";
        return false;
    }
    if (!parseChanges(item, &answer->changes, error)) {
        return false;
    }
    answer->rc = item.value("rc", 0);
    answer->noResult = item.value("noResult", false);
    answer->delayMs = item.value("delayMs", 0);
    if (answer->delayMs < 0) {
        *error = "an answer has a negative \"delayMs\"";
        return false;
    }
    const auto text = item.find("answer");
    const auto json = item.find("json");
    const auto file = item.find("answerFile");
    const auto hex = item.find("answerHex");
    // Summing the found flags counts the answer forms present. None is allowed and leaves the text
    // empty; two or more are rejected.
    if ((text != item.end()) + (json != item.end()) + (file != item.end()) + (hex != item.end()) >
        1) {
        *error =
            "an answer has more than one of \"answer\", \"json\", \"answerHex\" and "
            "\"answerFile\"";
        return false;
    }
    if (file != item.end()) {
        // get<std::string>() throws for a non-string, which parseScenario catches and reports.
        answer->file = file->get<std::string>();
    } else if (text != item.end()) {
        answer->text = text->get<std::string>();
    } else if (hex != item.end()) {
        if (!decodeHex(hex->get<std::string>(), &answer->text, error)) {
            return false;
        }
    } else if (json != item.end()) {
        // Readable form for structured answers; the agent answers with 4-space indentation.
        answer->text = json->dump(4);
    }
    // The short form: delivered at once, possibly before DoCommandEx returns.
    if (const auto notes = item.find("notifications"); notes != item.end()) {
        for (const auto& note : *notes) {
            NotificationStep step;
            step.text = noteText(note);
            answer->timeline.push_back(std::move(step));
        }
    }
    if (const auto steps = item.find("timeline"); steps != item.end()) {
        for (const auto& stepItem : *steps) {
            NotificationStep step;
            if (!parseStep(stepItem, &step, error)) {
                return false;
            }
            answer->timeline.push_back(std::move(step));
        }
    }
    return checkTimeline(answer->timeline, error);
}

}  // namespace

bool parseScenario(const std::string& text, Scenario* scenario, std::string* error) {
    try {
        // Any nlohmann exception raised by a value of the wrong type, here or in the helpers,
        // lands in the catch below as the error text.
        const nlohmann::json doc = qx::parseJsonLimited(text, qx::JsonTail::kRefused);
        if (!doc.is_object()) {
            *error = "the scenario is not a JSON object";
            return false;
        }
        Scenario parsed;
        if (const auto init = doc.find("initialize"); init != doc.end()) {
            if (!init->is_object()) {
                *error = "\"initialize\" is not an object";
                return false;
            }
            // initializeRc stays empty unless "rc" is given, so the caller can tell an absent code
            // from an explicit 0.
            if (const auto rc = init->find("rc"); rc != init->end()) {
                parsed.initializeRc = rc->get<int>();
            }
            parsed.recordCommandLine = init->value("recordCommandLine", false);
            parsed.startThread = init->value("startThread", false);
            parsed.threadReadsFrom = init->value("threadReadsFrom", "");
            parsed.threadThen = init->value("threadThen", "");
            // An empty threadThen means the thread ends nothing and only waits to be stopped.
            static const std::set<std::string> kThreadEnds = {"",          "throwBadAlloc", "exit",
                                                              "_exit",     "quick_exit",    "abort",
                                                              "terminate", "nullRead"};
            if (kThreadEnds.count(parsed.threadThen) == 0) {
                *error =
                    "\"threadThen\" is not one of \"throwBadAlloc\", \"exit\", "
                    "\"_exit\", \"quick_exit\", \"abort\", \"terminate\", \"nullRead\"";
                return false;
            }
            if (!parseChanges(*init, &parsed.atInitialize, error)) {
                return false;
            }
        }
        if (const auto load = doc.find("atLoad"); load != doc.end()) {
            if (!load->is_object()) {
                *error = "\"atLoad\" is not an object";
                return false;
            }
            if (!parseChanges(*load, &parsed.atLoad, error)) {
                return false;
            }
        }
        if (!parseSignals(doc, "unblockInThreads", &parsed.unblockInThreads, error)) {
            return false;
        }
        parsed.useDefaults = doc.value("useDefaults", false);
        // A missing "requests" gives no rules; rules keep file order, which decides precedence in
        // findRule.
        for (const auto& item : doc.value("requests", nlohmann::json::array())) {
            Rule rule;
            // An absent "match" is an empty object, which matches every object request.
            rule.match = item.value("match", nlohmann::json::object());
            if (!rule.match.is_object()) {
                *error = "a \"match\" is not an object";
                return false;
            }
            for (const auto& answerItem : item.value("answers", nlohmann::json::array())) {
                Answer answer;
                if (!parseAnswer(answerItem, &answer, error)) {
                    return false;
                }
                rule.answers.push_back(std::move(answer));
            }
            // Each rule must hold at least one answer, because nextAnswer indexes answers.size() -
            // 1 without checking.
            if (rule.answers.empty()) {
                *error = "a request rule has no answers";
                return false;
            }
            parsed.rules.push_back(std::move(rule));
        }
        *scenario = std::move(parsed);
        return true;
    } catch (const std::exception& e) {
        *error = e.what();
        return false;
    }
}

bool requestMatches(const nlohmann::json& match, const nlohmann::json& request) {
    // A request that is not an object never matches, even against an empty match.
    if (!request.is_object()) {
        return false;
    }
    // Only the members named in `match` are compared; extra request members are ignored, and
    // nested values must be equal as a whole.
    for (const auto& [key, expected] : match.items()) {
        const auto actual = request.find(key);
        // json's == treats 1 and 1u alike, so unsigned request numbers still match.
        if (actual == request.end() || *actual != expected) {
            return false;
        }
    }
    return true;
}

Rule* findRule(std::vector<Rule>& rules, const nlohmann::json& request) {
    // The first matching rule wins, so an earlier, broader rule shadows later ones. The pointer
    // stays valid only while the vector is not resized.
    for (auto& rule : rules) {
        if (requestMatches(rule.match, request)) {
            return &rule;
        }
    }
    return nullptr;
}

const Answer& nextAnswer(Rule& rule) {
    // Example: with three answers, uses 0, 1 and 2 pick indexes 0, 1 and 2, and every later use
    // picks index 2. `used` keeps counting past the end.
    const std::size_t index = rule.used < rule.answers.size() ? rule.used : rule.answers.size() - 1;
    ++rule.used;
    return rule.answers[index];
}

}  // namespace qx::sim
