// The opening of every URL-filtering request, shared by the setters and the readers:
// {"CMD": "CMD_URL_FILTERING", "OPT": operation}.
#pragma once

#include <nlohmann/json.hpp>

#include "kit/kit_request_builder.h"
#include "kit/kit_text.h"

namespace qx {

inline nlohmann::json makeUrlFilteringRequest(unsigned operation) {
    return makeKitRequest(urlFilteringCommand().c_str(), operation);
}

}  // namespace qx
