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

bool takeSecretValue(const CommandContext& context, const std::string& option,
                     const std::string& missingText, const std::string& notUtf8Text,
                     SecretBytes* value) {
    const char* word = context.value(option);
    if (word == nullptr) {
        printError(status::kInvalidParameters, missingText, 0);
        return false;
    }
    // The words are writable (see CommandContext).
    char* writable = const_cast<char*>(word);
    const std::size_t length = std::strlen(writable);
    *value = SecretBytes(writable, length);
    wipeMemory(writable, length);
    if (!isValidUtf8(value->chars(), value->size())) {
        value->clear();
        printError(status::kInvalidParameters, notUtf8Text, 0);
        return false;
    }
    return true;
}

}  // namespace qx
