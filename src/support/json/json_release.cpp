/*
 * Drains each array or object from its last child, emptying that child before removing it, so no
 * container still holding children is ever destroyed, then leaves the document null.
 */
#include "support/json/json_release.h"

#include <iterator>

namespace qx {

void releaseJson(nlohmann::json& document) noexcept {
    if (document.is_array()) {
        auto& elements = document.get_ref<nlohmann::json::array_t&>();
        while (!elements.empty()) {
            releaseJson(elements.back());
            elements.pop_back();
        }
    } else if (document.is_object()) {
        auto& members = document.get_ref<nlohmann::json::object_t&>();
        while (!members.empty()) {
            const auto last = std::prev(members.end());
            releaseJson(last->second);
            members.erase(last);
        }
    }
    // An empty container is destroyed without a work stack.
    document = nullptr;
}

}  // namespace qx
