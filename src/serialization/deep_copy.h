// Deep copies. IMivoSerializable::CopyFrom (declared with the interface in mivo_interfaces.h,
// defined in deep_copy.cpp) copies an object through an archive; makeDeepCopy makes the copy a
// container stores in place of the object it is given.
#pragma once

#include "serialization/mivo_interfaces.h"

namespace qx {

// A new object of the item's class (made by the process-wide factory) filled by CopyFrom; the
// caller owns its one reference. Null when the type is not registered or nothing was made.
IMivoSerializable* makeDeepCopy(IMivoSerializable* item);

}  // namespace qx
