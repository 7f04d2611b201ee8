// The stand-in communications library behind libtyxcomms.so's entry points: a manager and
// requests that answer from a scenario (TYXCOMMS_SIM_SCENARIO) and journal every call.
#pragma once

#include <string>

#include "kit/tyxcomms_abi.h"

namespace qx::sim::tyxcomms {

bool initLibrary(int version);
ITyxCommManager* getCommManager();
void releaseLibrary();

// The user information of a URL ("user:password@") replaced, for the journal.
std::string redactUrlUserInfo(const std::string& url);

}  // namespace qx::sim::tyxcomms
