/*
 * Reads command-line options from a word range [begin, end). Each reader finds the first word
 * equal to the option through findOption and takes the word after it as the option's value. A
 * missing option or value is handled differently by each reader: getOptionInt leaves *out
 * untouched and reports success, getOptionBool reports kElementNotFound, and getOptionList returns
 * an empty list.
 */
#include "support/options.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "support/string_utils.h"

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

// std::stoi's reading (leading blanks, sign, digits up to the first other byte)
// without exceptions: false when no digit is read or the value leaves int range.
bool parseLeadingInt(const char* text, int* value) {
    errno = 0;
    char* stop = nullptr;
    const long number = std::strtol(text, &stop, 10);
    // On overflow strtol sets ERANGE. Where long is wider than int, the range check also refuses
    // values such as 3000000000. Bytes after the digits are ignored, so "12abc" gives 12.
    if (stop == text || errno == ERANGE || number < INT_MIN || number > INT_MAX) {
        return false;
    }
    *value = static_cast<int>(number);
    return true;
}

}  // namespace

bool hasOption(const char* const* begin, const char* const* end, const std::string& option) {
    return findOption(begin, end, option) != end;
}

const char* getOptionValue(const char* const* begin, const char* const* end,
                           const std::string& option) {
    const char* const* it = findOption(begin, end, option);
    // An option that is the last word has no value and gives null, just as an absent option does.
    if (it == end || it + 1 == end) {
        return nullptr;
    }
    return *(it + 1);
}

ToolStatusCode getOptionInt(const char* const* begin, const char* const* end,
                            const std::string& option, int* out) {
    const char* const* it = findOption(begin, end, option);
    // An absent option, or one with no word after it, leaves *out unchanged and still counts as
    // success.
    if (it == end || it + 1 == end) {
        return status::kSuccess;
    }
    const char* value = *(it + 1);
    if (value == nullptr) {
        return status::kElementNotFound;
    }
    int number = 0;
    if (!parseLeadingInt(value, &number)) {
        return status::kInternalError;
    }
    *out = number;
    return status::kSuccess;
}

ToolStatusCode getOptionBool(const char* const* begin, const char* const* end,
                             const std::string& option, bool* out) {
    const char* value = getOptionValue(begin, end, option);
    if (value == nullptr) {
        return status::kElementNotFound;
    }
    // Only these four spellings are accepted, so "True" or "1" give kInvalidParameters.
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
        return {};
    }
    return splitByDelimiters(value, delimiters);
}

}  // namespace qx
