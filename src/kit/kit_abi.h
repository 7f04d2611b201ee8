// Binary interface of the agent's command kit (lib/libqxdk.so): the entry points the
// tool resolves with dlsym and the result sink it hands to DoCommandEx. Shared by the
// tool's kit client and the stand-in agent; nothing else may be added to the ABI types.
#pragma once

// The result sink. Exactly one virtual function and no virtual destructor: the kit
// calls SetResult through the vtable and never deletes the object.
class IDoCommandExContainer {
  public:
    virtual void SetResult(const char* text) = 0;

  protected:
    ~IDoCommandExContainer() = default;
};

// Notification callback of scans and subscriptions: (sender, NUL-terminated JSON, context).
using KitCallback = void (*)(const void* sender, char* notification, void* context);

extern "C" {
using PFN_DoInitialize = int (*)(const char* parameters, void* reserved);
using PFN_DoUnitialize = int (*)();
using PFN_DoCommand = int (*)(const char* request, IDoCommandExContainer* result);
using PFN_DoCommandEx = int (*)(const char* request, IDoCommandExContainer* result,
                                KitCallback callback, void* context);
using PFN_DoCommandRelease = int (*)(void* resource);
using PFN_DoTrace = void (*)(const char* area, int level, const char* sourceFile, int line,
                             const char* function, const char* message);
using PFN_DoTraceEx = void (*)(const char* area, int level, const char* sourceFile, int line,
                               const char* function, const char* format, ...);
}

// Entry-point names as the library exports them (unmangled).
namespace qx::kitabi {
inline constexpr const char* kDoInitialize = "DoInitialize";
inline constexpr const char* kDoUnitialize = "DoUnitialize";
inline constexpr const char* kDoCommand = "DoCommand";
inline constexpr const char* kDoCommandEx = "DoCommandEx";
inline constexpr const char* kDoCommandRelease = "DoCommandRelease";
inline constexpr const char* kDoTrace = "DoTrace";
inline constexpr const char* kDoTraceEx = "DoTraceEx";
}  // namespace qx::kitabi
