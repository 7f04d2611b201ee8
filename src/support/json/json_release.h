// Emptying a document before it is destroyed. The library's destructor moves the children of
// an array or object to a work stack it allocates; with memory gone that allocation throws
// inside a noexcept destructor and ends the process. A document emptied here is destroyed
// without allocating.
#pragma once

#include <nlohmann/json.hpp>

namespace qx {

// Leaves the document null, releasing its values from the leaves up; allocates nothing. The
// recursion is as deep as the document's nesting, which the parse bounds (json_parse.h).
void releaseJson(nlohmann::json& document) noexcept;

}  // namespace qx
