// Serialising a document no further than a size bound, for files the tool writes and must be
// able to read back: a text that would be longer is never built whole, so refusing it costs no
// more memory than the bound.
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string>
#include <string_view>

namespace qx {

// text = document.dump(indent, ' ', false, errors) followed by ending when that is at most
// maxBytes bytes, and true; otherwise false with text empty, no more than maxBytes bytes having
// been built. Raises what dump raises (type error 316 for text that is not UTF-8 with the strict
// handler, std::bad_alloc).
bool dumpJsonWithin(const nlohmann::json& document, int indent,
                    nlohmann::json::error_handler_t errors, std::size_t maxBytes, std::string& text,
                    std::string_view ending = {});

}  // namespace qx
