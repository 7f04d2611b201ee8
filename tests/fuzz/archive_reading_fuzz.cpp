// Arbitrary bytes read as an archive, object after object. Reading must stay inside the bytes,
// bound its allocations and nesting, and leak nothing; whatever was read, even halfway, must
// write itself out in a form that reads back to the same bytes.
#include "support/fuzz_build.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "serialization/archive.h"
#include "serialization/class_registration.h"
#include "serialization/factory.h"
#include "serialization/mivo_object.h"

namespace {

using qx::IMivoSerializable;
using qx::MivoArchive;
using Ref = qx::MivoRef<IMivoSerializable>;

bool sameBytes(const MivoArchive& a, const MivoArchive& b) {
    return a.Size() == b.Size() && std::memcmp(a.Data(), b.Data(), a.Size()) == 0;
}

void checkRewrite(IMivoSerializable& object) {
    MivoArchive written(qx::GetGlobalFactory());
    written.WriteObject(object);
    written.BeginRead();
    Ref back(written.ReadObject());
    if (!back || written.Failed() || written.Available() != 0) {
        __builtin_trap();
    }
    MivoArchive rewritten(qx::GetGlobalFactory());
    rewritten.WriteObject(*back);
    if (!sameBytes(written, rewritten)) {
        __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
    qx::RegisterSerializableClasses();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    MivoArchive archive(qx::GetGlobalFactory());
    archive.WriteBlock(data, size);
    archive.BeginRead();
    while (archive.Available() > 0) {
        Ref object(archive.ReadObject());
        if (!object) {
            break;
        }
        checkRewrite(*object);
        if (archive.Failed()) {
            break;
        }
    }
    return 0;
}
