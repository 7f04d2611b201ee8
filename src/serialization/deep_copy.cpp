#include "serialization/deep_copy.h"

#include "serialization/factory.h"

namespace qx {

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
