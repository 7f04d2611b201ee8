// The stand-in agent behind the kit's entry points: caller check, scenario answers,
// journal, and the notification threads, all joined before the agent is uninitialised.
#pragma once

#include "kit/kit_abi.h"

namespace qx::sim {

int initialize(const char* parameters);
int uninitialize();
int commandEx(const char* request, IDoCommandExContainer* result, KitCallback callback,
              void* context);
int command(const char* request, IDoCommandExContainer* result);
int commandRelease(void* resource);
void trace(const char* call, const char* area, int level, const char* sourceFile, int line,
           const char* function, const char* message);

// Kit result codes the stand-in answers with on its own.
inline constexpr int kRcSuccess = 0;
inline constexpr int kRcUnknownError = 1;
inline constexpr int kRcInvalidParameters = 4;
inline constexpr int kRcUninitializedApiCall = 6;
inline constexpr int kRcAccessDenied = 8;
inline constexpr int kRcNotImplemented = 19;
inline constexpr int kRcAlreadyInitialized = 28;
inline constexpr int kRcAlreadyUninitialized = 29;

}  // namespace qx::sim
