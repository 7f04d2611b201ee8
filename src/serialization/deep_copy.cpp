#include "serialization/deep_copy.h"

#include <cwchar>

#include "serialization/archive.h"
#include "serialization/factory.h"

namespace qx {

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

IMivoSerializable* makeDeepCopy(IMivoSerializable* item) {
    CreatorFunction creator = GetGlobalFactory()->FindCreator(item->GetTypeName());
    IMivoSerializable* copy = creator != nullptr ? creator() : nullptr;
    if (copy != nullptr) {
        // Kept even when the copy stopped halfway.
        copy->CopyFrom(item);
    }
    return copy;
}

}  // namespace qx
