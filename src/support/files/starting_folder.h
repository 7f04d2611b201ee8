// The folder the tool was started in. Code loaded into the process (the command kit) may
// change the working folder; a relative path from the command line or the deploy
// configuration still names what it named to the caller.
#pragma once

#include <string>

namespace qx {

// Notes the working folder once, before any code is loaded. Later calls change nothing.
void recordStartingFolder();

// The folder relative paths start from: the recorded one, or the working folder now when
// none was recorded (tests, other programs). False with the reason's errno in *errorNumber
// when it is not known (the folder was removed, say).
bool startingFolder(std::string* folder, int* errorNumber);

// The path itself when absolute or empty; else the starting folder, "/" and the path. A path
// that cannot be made absolute is returned as it is.
std::string inStartingFolder(const std::string& path);

}  // namespace qx
