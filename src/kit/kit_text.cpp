/*
 * Joins list elements with "|", so {"a","b"} gives "a|b" and elements are not escaped, and names
 * the URL-filtering request command.
 */
#include "kit/kit_text.h"

namespace qx {

std::string joinList(const std::vector<std::string>& items) {
    std::string joined;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i != 0) {
            joined += '|';
        }
        joined += items[i];
    }
    return joined;
}

std::string urlFilteringCommand() { return "CMD_URL_FILTERING"; }

}  // namespace qx
