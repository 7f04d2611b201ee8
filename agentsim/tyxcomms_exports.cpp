// The three entry points of the communications library. Each variant library is built from
// this file with one TYXCOMMS_SIM_OMIT_<EntryPoint> definition, so that it lacks that export.

#include "tyxcomms_sim.h"

#define TYXCOMMS_EXPORT extern "C" __attribute__((visibility("default")))

#ifndef TYXCOMMS_SIM_OMIT_tyxComms_InitLibrary
TYXCOMMS_EXPORT bool tyxComms_InitLibrary(int version) {
    return qx::sim::tyxcomms::initLibrary(version);
}
#endif

#ifndef TYXCOMMS_SIM_OMIT_tyxComms_GetCommManager
TYXCOMMS_EXPORT ITyxCommManager* tyxComms_GetCommManager() {
    return qx::sim::tyxcomms::getCommManager();
}
#endif

#ifndef TYXCOMMS_SIM_OMIT_tyxComms_ReleaseLibrary
TYXCOMMS_EXPORT void tyxComms_ReleaseLibrary() { qx::sim::tyxcomms::releaseLibrary(); }
#endif
