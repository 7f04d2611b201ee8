// The URL-filtering status reads: the protection flag, every user's monitor status and the
// monitor flag. Each prints {"RESULT": value} when the agent answered, {"RESULT": "FAILED"}
// otherwise, and returns whether it answered.
#pragma once

namespace qx::url_filtering {

// An answer without a usable value prints false.
bool showUrlFilteringProtectionStatus();
// An object of one boolean per user; an answer without a usable value prints {}.
bool showUrlFilteringMonitorConfig();
// An answer without a usable value fails.
bool showUrlFilteringMonitorStatus();

}  // namespace qx::url_filtering
