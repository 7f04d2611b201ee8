#include "commands/option_values.h"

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

}  // namespace qx
