#include "support/json/json_parse.h"

#include <optional>
#include <utility>

namespace qx {

nlohmann::json parseJsonLimited(const std::string& text, JsonTail tail, int maxDepth) {
    using Event = nlohmann::json::parse_event_t;
    // The library has no parse with a callback that stops after the first value, so the
    // value is taken from the callback when it completes at depth 0; whatever the parser
    // says about the text after it is then not our concern.
    std::optional<nlohmann::json> firstValue;
    const auto guard = [&](int depth, Event event, nlohmann::json& parsed) {
        if ((event == Event::object_start || event == Event::array_start) && depth >= maxDepth) {
            throw nlohmann::json::parse_error::create(
                101, 0, "value nested deeper than " + std::to_string(maxDepth), nullptr);
        }
        const bool completes =
            event == Event::object_end || event == Event::array_end || event == Event::value;
        if (tail == JsonTail::kIgnored && depth == 0 && completes) {
            firstValue = std::move(parsed);
        }
        return true;
    };
    try {
        nlohmann::json parsed = nlohmann::json::parse(text, guard, true, false);
        return firstValue ? std::move(*firstValue) : parsed;
    } catch (const nlohmann::json::parse_error&) {
        if (firstValue) {
            return std::move(*firstValue);
        }
        throw;
    }
}

}  // namespace qx
