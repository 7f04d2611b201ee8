// Binary interface of the agent's communications library (lib/libtyxcomms.so): three C
// entry points and the two interfaces they hand out, their virtual operations in this
// order. Shared by the tool's loader and the stand-in library.
#pragma once

#include <cstddef>
#include <cstdint>

// One transfer. The library finishes it inside CreateRequest; ReleaseRequest ends it and
// the caller never deletes it.
class ITyxCommRequest {
  public:
    virtual std::uint32_t GetCommState() = 0;
    virtual std::uint32_t GetLastErr() = 0;
    virtual unsigned long GetLastWinErr() = 0;
    virtual unsigned long GetHttpCode() = 0;
    virtual unsigned long GetLastLibErr() = 0;
    virtual const char* GetLastLibErrMsg() = 0;  // null when there is no text
    virtual const void* GetResponseData() = 0;
    virtual std::size_t GetResponseSize() = 0;
    virtual std::uint32_t GetResult() = 0;
    virtual void ReleaseRequest() = 0;

  protected:
    ~ITyxCommRequest() = default;
};

// Owned by the library for its whole life; the caller never releases it.
class ITyxCommManager {
  public:
    virtual std::uint32_t CreateRequest(int action, const char* url, int mode,
                                        ITyxCommRequest** request) = 0;
    virtual std::uint32_t SetOption(int option, const void* value, std::size_t size) = 0;

  protected:
    ~ITyxCommManager() = default;
};

extern "C" {
using PFN_tyxComms_InitLibrary = bool (*)(int version);
using PFN_tyxComms_GetCommManager = ITyxCommManager* (*)();
using PFN_tyxComms_ReleaseLibrary = void (*)();
}

namespace qx::tyxcommsabi {
// Entry-point names as the library exports them (unmangled).
inline constexpr const char* kInitLibrary = "tyxComms_InitLibrary";
inline constexpr const char* kGetCommManager = "tyxComms_GetCommManager";
inline constexpr const char* kReleaseLibrary = "tyxComms_ReleaseLibrary";

inline constexpr int kLibraryVersion = 1;  // tyxComms_InitLibrary's argument
inline constexpr int kActionGet = 1;       // CreateRequest: fetch the URL
inline constexpr int kModeInMemory = 1;    // CreateRequest: the body stays in memory
inline constexpr int kOptionCaFile = 18;   // SetOption: CA certificate file, NUL-terminated
inline constexpr std::uint32_t kResultOk = 0;
}  // namespace qx::tyxcommsabi
