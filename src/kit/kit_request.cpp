/*
 * Carries every kit request from a JSON value to a result code. It checks that the handle holds a
 * loaded, initialised kit, serialises the request with indentation 4 and passes it to DoCommandEx,
 * with a result container when an answer is wanted. Failing codes are traced through the
 * process-wide kit, and the answer text is then parsed or checked. The send functions stack:
 * sendKitRequest runs checkKitReady and then callKit, which goes through invokeKit to
 * invokeKitText, and the getters add empty-answer handling on top. A separate path splices a
 * secret into already serialised text held in self-wiping storage.
 */
#include "kit/kit_request.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "support/json/json_parse.h"
#include "support/system/write_signals.h"
#include "support/text/utf8.h"

namespace qx {

// Always goes through the process-wide handle from getKitHandle, whatever handle the calling
// wrapper works with.
void traceKitMessage(int level, int line, const char* function, const char* message) {
    kitTrace(*getKitHandle(), kKitTraceArea, level, kKitTraceSourceFile, line, function, message);
}

// Uses the default format, so a code of 17 is written as "ERROR: 17".
void traceKitCode(int line, const char* function, int code) {
    traceKitCode(line, function, "ERROR: %d\n", code);
}

void traceKitCode(int line, const char* function, const char* format, int code) {
    // Traces go to the process-wide kit, not the one the wrapper was given; only loading is
    // needed because a failed DoInitialize is worth tracing too.
    const KitHandle& traceHandle = *getKitHandle();
    // A kit without a DoTraceEx entry point drops the trace silently; nothing is reported to the
    // caller.
    if (traceHandle && traceHandle->m_bLoaded && traceHandle->m_pf_DoTraceEx != nullptr) {
        traceHandle->m_pf_DoTraceEx(kKitTraceArea, kKitTraceError, kKitTraceSourceFile, line,
                                    function, format, code);
    }
}

// Loading is tested before initialisation. An unloaded kit gives 2 with a trace, while a loaded
// but uninitialised one gives 6 with no trace.
int checkKitReady(const KitHandle& handle, const char* function) {
    if (!handle || !handle->m_bLoaded) {
        traceKitMessage(kKitTraceError, __LINE__, function,
                        "Cannot load procedure m_pf_DoCommandEx\n");
        return kKitDllNotLoaded;
    }
    if (!handle->m_bInitialized) {
        return kKitUninitializedApiCall;
    }
    return kKitSuccess;
}

// Members come out sorted because the library's default object type is an ordered map.
// serializeKitRequestWithSecret depends on this exact layout and indentation.
std::string serializeKitRequest(const nlohmann::json& request) { return request.dump(4); }

namespace {

// How the JSON library writes a byte inside a string (no ASCII escaping): its escape, or
// null when the byte stands for itself.
const char* jsonEscape(unsigned char byte, char (&buffer)[7]) {
    switch (byte) {
        case '"':
            return "\\\"";
        case '\\':
            return "\\\\";
        case '\b':
            return "\\b";
        case '\f':
            return "\\f";
        case '\n':
            return "\\n";
        case '\r':
            return "\\r";
        case '\t':
            return "\\t";
        default:
            if (byte < 0x20) {
                std::snprintf(buffer, sizeof buffer, "\\u%04x", byte);
                return buffer;
            }
            // Bytes of 0x80 and above pass through unchanged; this matches the library only
            // because the secret was already checked as UTF-8.
            return nullptr;
    }
}

}  // namespace

// Builds the request text with the member set to "", finds that empty value in the text, and
// copies the escaped secret between its two quotes.
SecretBytes serializeKitRequestWithSecret(nlohmann::json request, const std::string& member,
                                          const SecretBytes& secret) {
    // The check comes first because the splice copies the secret's bytes as they are, and the
    // library would refuse an ill-formed string anyway.
    if (!isValidUtf8(secret.chars(), secret.size())) {
        return SecretBytes();
    }
    // Replaces any value the member already had, so the text holds exactly one occurrence of it.
    request[member] = "";
    const std::string text = serializeKitRequest(request);
    // A top-level member sits at indentation 4; no string can hold this sequence unescaped.
    const std::string empty = "\n    " + nlohmann::json(member).dump() + ": \"\"";
    const std::size_t at = text.find(empty);
    // A pattern that is not found gives the same empty result as a secret that is not UTF-8.
    if (at == std::string::npos) {
        return SecretBytes();
    }
    // For example, with text beginning {\n    "P": "" the split lands just after the opening quote
    // of the empty value, so the prefix ends with that quote.
    const std::size_t split = at + empty.size() - 1;  // before the closing quote
    char buffer[7];
    // The first pass only counts the escaped length, so the secure buffer is allocated once at its
    // final size and never regrown or copied.
    std::size_t escapedSize = 0;
    for (const unsigned char byte : secret.bytes()) {
        const char* escape = jsonEscape(byte, buffer);
        escapedSize += escape != nullptr ? std::strlen(escape) : 1;
    }
    // The text already holds both quotes of the empty value; the extra byte is the terminating
    // NUL.
    SecretBytes serialized(text.size() + escapedSize + 1);
    char* out = reinterpret_cast<char*>(serialized.data());
    std::memcpy(out, text.data(), split);
    out += split;
    for (const unsigned char byte : secret.bytes()) {
        if (const char* escape = jsonEscape(byte, buffer)) {
            const std::size_t length = std::strlen(escape);
            std::memcpy(out, escape, length);
            out += length;
        } else {
            *out++ = static_cast<char>(byte);
        }
    }
    // The tail, from the closing quote to the end of the text, follows the secret unchanged.
    std::memcpy(out, text.data() + split, text.size() - split);
    return serialized;  // the last byte stays NUL
}

namespace {

// DoCommandEx of a serialised request and its failure trace; the kit answering
// `untracedCode` is returned untraced.
int invokeKitText(const KitHandle& handle, const char* text, const char* function,
                  std::string* answer, KitCallback callback, void* context, int untracedCode) {
    // The container lives only for this call; it is passed only when the caller asked for an
    // answer.
    CDoCommandExContainer container;
    // Starting from 2 makes an unloaded kit, or a missing DoCommandEx, report "DLL not loaded" and
    // be traced like any failure the kit returns.
    int rc = kKitDllNotLoaded;
    if (handle && handle->m_bLoaded && handle->m_pf_DoCommandEx != nullptr) {
        rc = handle->m_pf_DoCommandEx(text, answer != nullptr ? &container : nullptr, callback,
                                      context);
        // The kit may put back the default actions of SIGPIPE and SIGXFSZ at any request.
        reclaimWriteSignals();
    }
    // With untracedCode left at 0, every failing code is traced, because rc is non-zero here.
    if (rc != kKitSuccess) {
        if (rc != untracedCode) {
            traceKitCode(__LINE__, function, rc);
        }
        return rc;
    }
    // The answer is taken only on success; on failure the caller's string is left as it was.
    if (answer != nullptr) {
        *answer = container.takeResult();
    }
    return kKitSuccess;
}

int invokeKit(const KitHandle& handle, const nlohmann::json& request, const char* function,
              std::string* answer, KitCallback callback, void* context, int untracedCode) {
    // The text outlives the call, so the pointer passed to DoCommandEx stays valid throughout.
    const std::string text = serializeKitRequest(request);
    return invokeKitText(handle, text.c_str(), function, answer, callback, context, untracedCode);
}

}  // namespace

int callKit(const KitHandle& handle, const nlohmann::json& request, const char* function,
            std::string* answer, KitCallback callback, void* context) {
    // Passing 0 as the untraced code means no failure escapes the trace.
    return invokeKit(handle, request, function, answer, callback, context, kKitSuccess);
}

int sendKitRequest(const KitHandle& handle, const nlohmann::json& request, const char* function,
                   std::string* answer, KitCallback callback, void* context) {
    const int ready = checkKitReady(handle, function);
    if (ready != kKitSuccess) {
        return ready;
    }
    return callKit(handle, request, function, answer, callback, context);
}

int sendKitRequestIgnoringAnswer(const KitHandle& handle, const nlohmann::json& request,
                                 const char* function, KitCallback callback, void* context) {
    // The non-null string makes a container be passed; its text is simply discarded.
    std::string ignoredAnswer;
    return sendKitRequest(handle, request, function, &ignoredAnswer, callback, context);
}

int sendKitRequestTextIgnoringAnswer(const KitHandle& handle, const char* text,
                                     const char* function) {
    const int ready = checkKitReady(handle, function);
    if (ready != kKitSuccess) {
        return ready;
    }
    std::string ignoredAnswer;
    // No callback or context is given for pre-serialised text.
    return invokeKitText(handle, text, function, &ignoredAnswer, nullptr, nullptr, kKitSuccess);
}

int sendKitRequestUntraced(const KitHandle& handle, const nlohmann::json& request,
                           const char* function, int untracedCode) {
    const int ready = checkKitReady(handle, function);
    if (ready != kKitSuccess) {
        return ready;
    }
    std::string ignoredAnswer;
    // The untraced code affects only tracing; the code is still returned to the caller.
    return invokeKit(handle, request, function, &ignoredAnswer, nullptr, nullptr, untracedCode);
}

nlohmann::json parseKitAnswer(const std::string& answer) {
    // The agent passes file names and other outside text on as it finds them; bytes that are
    // not UTF-8 are mended here so that one of them does not fail the whole answer.
    return parseJsonLimited(replaceInvalidUtf8(answer), JsonTail::kRefused, kKitMaxAnswerDepth);
}

JsonText checkKitAnswer(std::string answer) {
    // A well-formed answer, the usual one, is not copied.
    if (!isValidUtf8(answer)) {
        answer = replaceInvalidUtf8(answer);
    }
    // The depth limit is the same one parseKitAnswer applies, so both readers refuse the same
    // nesting.
    return JsonText::check(std::move(answer), kKitMaxAnswerDepth);
}

std::optional<nlohmann::json> readKitAnswer(const std::string& answer, const char* function,
                                            bool (*usable)(const nlohmann::json&)) {
    // The empty check comes before parsing, because the parser would raise on empty text instead
    // of tracing.
    if (answer.empty()) {
        traceKitMessage(kKitTraceWarn, __LINE__, function, kKitMsgEmptyResult);
        return std::nullopt;
    }
    nlohmann::json parsed = parseKitAnswer(answer);
    // `usable` sees any JSON type, so it must itself reject non-objects if the caller needs an
    // object.
    if (!usable(parsed)) {
        traceKitMessage(kKitTraceWarn, __LINE__, function, kKitMsgInvalidFormat);
        return std::nullopt;
    }
    return parsed;
}

namespace {

// `read` turns a non-empty answer into `out`.
template <typename Out, typename Read>
int requestKitAnswer(const KitHandle& handle, const nlohmann::json& request, const char* function,
                     Out& out, Read read) {
    std::string answer;
    const int rc = sendKitRequest(handle, request, function, &answer);
    if (rc != kKitSuccess) {
        return rc;
    }
    // An empty answer counts as success here, and `out` keeps whatever it held before.
    if (answer.empty()) {
        traceKitMessage(kKitTraceWarn, __LINE__, function, kKitMsgEmptyResult);
        return kKitSuccess;
    }
    // The answer is moved into `read`, so a large answer is not copied.
    out = read(std::move(answer));
    return kKitSuccess;
}

}  // namespace

int requestKitJson(const KitHandle& handle, const nlohmann::json& request, const char* function,
                   nlohmann::json& out) {
    return requestKitAnswer(handle, request, function, out,
                            [](std::string answer) { return parseKitAnswer(answer); });
}

int requestKitJson(const KitHandle& handle, const nlohmann::json& request, const char* function,
                   JsonText& out) {
    // checkKitAnswer takes its text by value, so the moved answer reaches it without a copy.
    return requestKitAnswer(handle, request, function, out, &checkKitAnswer);
}

}  // namespace qx
