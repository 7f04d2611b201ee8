/*
 * Reads command-line option values for commands that pass them to the agent. Missing values and
 * non-UTF-8 text are refused with an InvalidParameters error printed here. Plain values come from
 * the context as pointers. Secret values are copied from the stored secret word into a SecretBytes
 * owned by the caller, and that copy is cleared when refused.
 */
#include "commands/option_values.h"

#include "commands/secret_words.h"
#include "support/output/result_printer.h"
#include "support/output/status.h"
#include "support/text/utf8.h"

namespace qx {

bool readOptionalValue(const CommandContext& context, const std::string& option,
                       const std::string& notUtf8Text, const char** value) {
    *value = context.value(option);
    // A null value means the option is absent, which is not an error here; readRequiredValue turns
    // it into one.
    if (*value != nullptr && !isValidUtf8(*value)) {
        printError(status::kInvalidParameters, notUtf8Text, 0);
        return false;
    }
    return true;
}

bool readRequiredValue(const CommandContext& context, const std::string& option,
                       const std::string& missingText, const std::string& notUtf8Text,
                       const char** value) {
    // The UTF-8 check runs first, so a value that is present but invalid prints notUtf8Text, never
    // missingText.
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

// The taken copy of the option's value (text and NUL); null, with the refusal printed, when
// the option has no value. A word main did not take counts as none.
const SecretBytes* secretWord(const CommandContext& context, const std::string& option,
                              const std::string& missingText) {
    const SecretBytes* taken = takenSecretWord(context, option);
    if (taken == nullptr) {
        printError(status::kInvalidParameters, missingText, 0);
    }
    return taken;
}

// The copy taken is refused, and wiped, when it is not UTF-8.
bool acceptUtf8(const char* text, std::size_t size, const std::string& notUtf8Text,
                SecretBytes* value) {
    if (isValidUtf8(text, size)) {
        return true;
    }
    // Clearing the caller's copy before printing means a refused secret is not left in *value once
    // false is returned.
    value->clear();
    printError(status::kInvalidParameters, notUtf8Text, 0);
    return false;
}

}  // namespace

bool takeSecretValue(const CommandContext& context, const std::string& option,
                     const std::string& missingText, const std::string& notUtf8Text,
                     SecretBytes* value) {
    const SecretBytes* taken = secretWord(context, option, missingText);
    if (taken == nullptr) {
        return false;
    }
    *value = SecretBytes(taken->data(), taken->size() - 1);  // without the NUL
    return acceptUtf8(value->chars(), value->size(), notUtf8Text, value);
}

bool takeSecretText(const CommandContext& context, const std::string& option,
                    const std::string& missingText, const std::string& notUtf8Text,
                    const std::function<std::string(const char*)>& shownForm, SecretBytes* value) {
    const SecretBytes* taken = secretWord(context, option, missingText);
    if (taken == nullptr) {
        return false;
    }
    *value = SecretBytes(taken->data(), taken->size());
    // The shown form replaces the word before the UTF-8 check, so the word is replaced even when
    // the value is then refused.
    showInSecretWord(*taken, shownForm(value->chars()));
    return acceptUtf8(value->chars(), value->size() - 1, notUtf8Text, value);
}

}  // namespace qx
