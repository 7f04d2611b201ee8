/*
 * Fills a command kit's entry points with functions that take answers from a global list in call
 * order, and puts the kit into the process-wide handle. installScriptedKit replaces the list and
 * resets the cursor before installing the kit. removeScriptedKit releases the handle and empties
 * the list, so the next install starts afresh.
 */
#include "support/scripted_kit.h"

#include <memory>
#include <utility>

#include "kit/kit_handle.h"
#include "support/records.h"

namespace qx::fuzz {

namespace {

// Returned for every call once the answers run out.
constexpr int kNoMoreAnswers = 17;

std::vector<std::string> g_answers;
std::size_t g_next = 0;

int answerNext(IDoCommandExContainer* result) {
    if (g_next >= g_answers.size()) {
        return kNoMoreAnswers;
    }
    const std::string& answer = g_answers[g_next++];
    // An answer such as "!A" returns 65 % 32 = 1 and sets no result. The byte is read as unsigned,
    // so values over 127 still give a code from 0 to 31. The answer is consumed either way.
    if (answer.size() == 2 && answer[0] == '!') {
        return static_cast<unsigned char>(answer[1]) % 32;
    }
    // With no result container, the answer is still consumed and the call still returns 0.
    if (result != nullptr) {
        result->SetResult(answer.c_str());
    }
    return 0;
}

int doInitialize(const char*, void*) { return 0; }
int doUnitialize() { return 0; }
int doCommand(const char*, IDoCommandExContainer* result) { return answerNext(result); }
int doCommandEx(const char*, IDoCommandExContainer* result, KitCallback, void*) {
    return answerNext(result);
}
int doCommandRelease(void*) { return 0; }
void doTrace(const char*, int, const char*, int, const char*, const char*) {}
void doTraceEx(const char*, int, const char*, int, const char*, const char*, ...) {}

}  // namespace

std::vector<std::string> splitAnswers(const std::string& bytes) { return splitRecords(bytes); }

void installScriptedKit(std::vector<std::string> answers) {
    g_answers = std::move(answers);
    g_next = 0;
    auto kit = std::make_unique<CCommandKit>("/scripted");
    kit->m_pf_DoInitialize = &doInitialize;
    kit->m_pf_DoUnitialize = &doUnitialize;
    kit->m_pf_DoCommand = &doCommand;
    kit->m_pf_DoCommandEx = &doCommandEx;
    kit->m_pf_DoCommandRelease = &doCommandRelease;
    kit->m_pf_DoTrace = &doTrace;
    kit->m_pf_DoTraceEx = &doTraceEx;
    // Set by hand because no library is opened and doInitialize is not called here.
    kit->m_bLoaded = true;
    kit->m_bInitialized = true;
    *getKitHandle() = std::move(kit);
}

void removeScriptedKit() {
    releaseKit(*getKitHandle());
    g_answers.clear();
    g_next = 0;
}

}  // namespace qx::fuzz
