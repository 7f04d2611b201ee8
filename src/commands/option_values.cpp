#include "commands/option_values.h"

#include <cstring>

#include "support/output/result_printer.h"
#include "support/output/status.h"
#include "support/text/utf8.h"

namespace qx {

bool readOptionalValue(const CommandContext& context, const std::string& option,
                       const std::string& notUtf8Text, const char** value) {
    *value = context.value(option);
    if (*value != nullptr && !isValidUtf8(*value)) {
        printError(status::kInvalidParameters, notUtf8Text, 0);
        return false;
    }
    return true;
}

bool readRequiredValue(const CommandContext& context, const std::string& option,
                       const std::string& missingText, const std::string& notUtf8Text,
                       const char** value) {
    if (!readOptionalValue(context, option, notUtf8Text, value)) {
        return false;
    }
    if (*value == nullptr) {
        printError(status::kInvalidParameters, missingText, 0);
        return false;
    }
    return true;
}

namespace {

// The option's word, writable (see CommandContext); null, with the refusal printed, when the
// option has no value.
char* secretWord(const CommandContext& context, const std::string& option,
                 const std::string& missingText) {
    const char* word = context.value(option);
    if (word == nullptr) {
        printError(status::kInvalidParameters, missingText, 0);
    }
    return const_cast<char*>(word);
}

// The copy taken is refused, and wiped, when it is not UTF-8.
bool acceptUtf8(const char* text, std::size_t size, const std::string& notUtf8Text,
                SecretBytes* value) {
    if (isValidUtf8(text, size)) {
        return true;
    }
    value->clear();
    printError(status::kInvalidParameters, notUtf8Text, 0);
    return false;
}

}  // namespace

bool takeSecretValue(const CommandContext& context, const std::string& option,
                     const std::string& missingText, const std::string& notUtf8Text,
                     SecretBytes* value) {
    char* word = secretWord(context, option, missingText);
    if (word == nullptr) {
        return false;
    }
    const std::size_t length = std::strlen(word);
    *value = SecretBytes(word, length);
    wipeMemory(word, length);
    return acceptUtf8(value->chars(), value->size(), notUtf8Text, value);
}

bool takeSecretText(const CommandContext& context, const std::string& option,
                    const std::string& missingText, const std::string& notUtf8Text,
                    const std::function<std::string(const char*)>& shownForm, SecretBytes* value) {
    char* word = secretWord(context, option, missingText);
    if (word == nullptr) {
        return false;
    }
    const std::size_t length = std::strlen(word);
    *value = SecretBytes(length + 1);  // zero-filled: the NUL is there
    std::memcpy(value->data(), word, length);
    // The shown form is worked out from the copy before the word changes; one longer than the
    // word does not fit, and the word is then wiped whole.
    const std::string shown = shownForm(value->chars());
    const std::size_t kept = shown.size() <= length ? shown.size() : 0;
    std::memcpy(word, shown.data(), kept);
    wipeMemory(word + kept, length - kept);
    return acceptUtf8(value->chars(), length, notUtf8Text, value);
}

}  // namespace qx
