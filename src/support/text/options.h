// Stateless queries over the argument vector [begin, end): each searches the whole
// range (program name included) for the first word exactly equal to the option.
#pragma once

#include <string>
#include <vector>

#include "support/output/status.h"

namespace qx {

bool hasOption(const char* const* begin, const char* const* end, const std::string& option);

// The word after the first occurrence (whatever it is), pointing into the vector;
// null when the option is absent or the last word.
const char* getOptionValue(const char* const* begin, const char* const* end,
                           const std::string& option);

// Absent (or last word): Success with *out unchanged. A value that does not start
// with a number or is outside int range: InternalError, *out unchanged. "12abc" reads 12.
ToolStatusCode getOptionInt(const char* const* begin, const char* const* end,
                            const std::string& option, int* out);

// Exactly "true"/"TRUE"/"false"/"FALSE"; other text InvalidParameters, absent
// ElementNotFound; *out changes only on Success.
ToolStatusCode getOptionBool(const char* const* begin, const char* const* end,
                             const std::string& option, bool* out);

// The value cut at any of the delimiter characters, empty pieces dropped;
// empty when the option is absent or the last word.
std::vector<std::string> getOptionList(const char* const* begin, const char* const* end,
                                       const std::string& option, const char* delimiters);

}  // namespace qx
