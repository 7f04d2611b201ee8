// Journal of the stand-in agent: one JSON object per call, appended to the file named by
// QXDK_SIM_JOURNAL and flushed line by line; secrets never reach it.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace qx::sim {

// True for members whose values are secrets: "SECRET" and any name containing "pass".
bool isSecretKey(const std::string& key);

// Copy of a JSON value with the value of every secret member (at any depth) replaced.
nlohmann::json redactJson(const nlohmann::json& value);

// The text with the value of every secret member replaced, everything else byte for byte;
// works on any text, valid JSON or not, so the journal keeps the exact request.
std::string redactText(const std::string& text);

// Appends one record when QXDK_SIM_JOURNAL is set; thread-safe.
void journal(const nlohmann::json& record);

inline constexpr const char* kRedacted = "<redacted>";

}  // namespace qx::sim
