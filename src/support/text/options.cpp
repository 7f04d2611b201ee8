/*
 * Finds options in an argument range by exact word match and reads the word after one as its
 * value. That value is read as text, an integer, a boolean or a delimited list. Each reader uses
 * only the first occurrence found by findOption, so a repeated option's later values are never
 * read.
 */
#include "support/text/options.h"

#include <cstring>
#include <optional>

#include "support/text/number_conversion.h"
#include "support/text/string_utils.h"

namespace qx {

namespace {

// First word equal to the option; a null word (never in a real argv) matches nothing.
const char* const* findOption(const char* const* begin, const char* const* end,
                              const std::string& option) {
    for (const char* const* it = begin; it != end; ++it) {
        if (*it != nullptr && option == *it) {
            return it;
        }
    }
    return end;
}

}  // namespace

bool hasOption(const char* const* begin, const char* const* end, const std::string& option) {
    return findOption(begin, end, option) != end;
}

const char* getOptionValue(const char* const* begin, const char* const* end,
                           const std::string& option) {
    const char* const* it = findOption(begin, end, option);
    // An option given as the last word has no value and is treated like an absent one.
    if (it == end || it + 1 == end) {
        return nullptr;
    }
    return *(it + 1);
}

ToolStatusCode getOptionInt(const char* const* begin, const char* const* end,
                            const std::string& option, int* out) {
    const char* const* it = findOption(begin, end, option);
    // An absent option, or one with no word after it, gives success with *out left as it was, so
    // the caller's default stands.
    if (it == end || it + 1 == end) {
        return status::kSuccess;
    }
    const char* value = *(it + 1);
    if (value == nullptr) {
        return status::kElementNotFound;
    }
    // std::stoi's reading, without its exceptions.
    const std::optional<int> number = parseLeadingNumber<int>(value);
    // A value out of int's range or without a digit gives kInternalError, while "12abc" gives 12.
    if (!number) {
        return status::kInternalError;
    }
    *out = *number;
    return status::kSuccess;
}

ToolStatusCode getOptionBool(const char* const* begin, const char* const* end,
                             const std::string& option, bool* out) {
    const char* value = getOptionValue(begin, end, option);
    if (value == nullptr) {
        return status::kElementNotFound;
    }
    // Only these four spellings are accepted: "True" or "1" give kInvalidParameters.
    if (std::strcmp(value, "true") == 0 || std::strcmp(value, "TRUE") == 0) {
        *out = true;
        return status::kSuccess;
    }
    if (std::strcmp(value, "false") == 0 || std::strcmp(value, "FALSE") == 0) {
        *out = false;
        return status::kSuccess;
    }
    return status::kInvalidParameters;
}

std::vector<std::string> getOptionList(const char* const* begin, const char* const* end,
                                       const std::string& option, const char* delimiters) {
    const char* value = getOptionValue(begin, end, option);
    if (value == nullptr) {
        // An absent option, or one with no value, gives an empty list.
        return {};
    }
    return splitByDelimiters(value, delimiters);
}

}  // namespace qx
