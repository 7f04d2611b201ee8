/*
 * Stores the interface pointer only after out is checked, so nothing is written through null, and
 * takes a reference only on success.
 */
#include "serialization/mivo_object.h"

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

}  // namespace qx
