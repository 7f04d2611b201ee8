// The agent's communications library, loaded with dlopen from lib/libtyxcomms.so under
// the installation directory when a command needs it, so that every other command runs on
// a machine without it.
#pragma once

#include <string>

#include "kit/tyxcomms_abi.h"

namespace qx {

inline constexpr char kTyxCommsLibraryRelativePath[] = "lib/libtyxcomms.so";

struct TyxCommsApi {
    PFN_tyxComms_InitLibrary initLibrary = nullptr;
    PFN_tyxComms_GetCommManager getCommManager = nullptr;
    PFN_tyxComms_ReleaseLibrary releaseLibrary = nullptr;
};

// Opens installDir + "lib/libtyxcomms.so" (installDir ends in "/"; an empty one is refused,
// so the library is never looked for relative to the working directory) through the checked
// load (support/system/shared_library.h), and resolves the
// three entry points. False with a description naming what is missing in *error, and the
// loader's reason in *detail.
bool loadTyxComms(const std::string& installDir, TyxCommsApi* api, std::string* error,
                  std::string* detail);

}  // namespace qx
