#include "support/text/utf8.h"

#include <nlohmann/json.hpp>

namespace qx {

bool isValidUtf8(const std::string& text) {
    try {
        (void)nlohmann::json(text).dump();
        return true;
    } catch (const nlohmann::json::type_error&) {
        return false;
    }
}

}  // namespace qx
