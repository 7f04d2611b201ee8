#include "serialization/mivo_object.h"

#include <cwchar>

#include "serialization/archive.h"
#include "serialization/factory.h"

namespace qx {

ResultCode handOutInterface(void* pointer, IMivoInterface* counted, void** out) {
    if (out == nullptr) {
        return ResultInvalidArgument;
    }
    if (pointer == nullptr) {
        *out = nullptr;
        return ResultNoObject;
    }
    *out = pointer;
    if (counted != nullptr) {
        counted->AddRef();
    }
    return ResultOk;
}

void IMivoSerializable::CopyFrom(IMivoSerializable* source) {
    if (source == nullptr || std::wcscmp(GetTypeName(), source->GetTypeName()) != 0) {
        return;
    }
    MivoArchive archive(GetGlobalFactory());
    source->Serialize(&archive);
    source->OnSerialized(&archive);
    archive.BeginRead();
    // A copy that fails halfway keeps what Deserialize managed to read.
    Deserialize(&archive);
}

}  // namespace qx
