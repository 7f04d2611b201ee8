#include "support/files/json_depth.h"

namespace qx {

bool jsonDepthWithin(const std::string& text, size_t maxDepth) {
    size_t i = 0;
    // The JSON parser skips a UTF-8 byte order mark, so the scan must too.
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        i = 3;
    }
    size_t depth = 0;
    bool inString = false;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                inString = false;
                if (depth == 0) {
                    return true;
                }
            }
            continue;
        }
        switch (c) {
            case '"':
                inString = true;
                break;
            case '[':
            case '{':
                if (++depth > maxDepth) {
                    return false;
                }
                break;
            case ']':
            case '}':
                if (depth <= 1) {
                    return true;  // the first value ends here (or the text is malformed)
                }
                --depth;
                break;
            case ' ':
            case '\t':
            case '\n':
            case '\r':
                break;
            default:
                if (depth == 0) {
                    return true;  // a scalar at the top level cannot nest
                }
                break;
        }
    }
    return true;
}

}  // namespace qx
