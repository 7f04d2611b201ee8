/*
 * Implements the binary value: a byte run stored inline up to 8 bytes or in a block of its own,
 * plus a data type code. Deserialize and Assign both empty the value with Free and get storage
 * from storageFor before setting size_, so a failure leaves the value empty. Serialize writes a
 * 32-bit size, the bytes and the type code, the order Deserialize reads them in.
 */
#include "serialization/basic_serializable.h"

#include <cstring>
#include <new>

#include "serialization/archive.h"
#include "serialization/type_names.h"

namespace qx {

IMivoSerializable* CBasicSerializable::Create() { return new CBasicSerializable(); }

// Both ids hand out with the same IMivoSerializable pointer as the owner.
ResultCode CBasicSerializable::QueryInterface(InterfaceId id, void** out) {
    IMivoSerializable* object = this;
    if (id == kIMivoSerializableId) {
        return handOutInterface(object, object, out);
    }
    if (id == kIBasicMivoSerializableId) {
        return handOutInterface(static_cast<IBasicMivoSerializable*>(this), object, out);
    }
    return ResultNotSupported;
}

void CBasicSerializable::Init() { Free(); }

void CBasicSerializable::Free() {
    block_.reset();
    std::memset(inline_, 0, sizeof inline_);
    size_ = 0;
    dataType_ = 0;
}

const wchar_t* CBasicSerializable::GetTypeName() { return kBasicSerializableTypeName; }

void CBasicSerializable::Serialize(IMivoArchive* archive) {
    const auto size = static_cast<std::uint32_t>(size_);
    archive->WriteValue(size);
    archive->WriteBlock(GetData(), size);
    archive->WriteValue(dataType_);
}

void CBasicSerializable::Deserialize(IMivoArchive* archive) {
    Free();
    std::uint32_t size = 0;
    if (!archive->ReadValue(size)) {
        return;
    }
    // Bytes that are not there are neither allocated for nor taken as the value.
    unsigned char* storage = size <= archive->Available() ? storageFor(size) : nullptr;
    if (storage == nullptr || !archive->ReadBlock(storage, size)) {
        Free();
        archive->SetStatus(ResultFailed);
        return;
    }
    size_ = size;
    // If this read fails, the bytes stay in place and the status is left failed.
    archive->ReadValue(dataType_);
}

bool CBasicSerializable::Assign(const void* bytes, std::uint64_t size, std::uint32_t dataType) {
    Free();
    unsigned char* storage = storageFor(size);
    if (storage == nullptr) {
        return false;
    }
    if (size != 0) {
        std::memcpy(storage, bytes, size);
    }
    size_ = size;
    dataType_ = dataType;
    return true;
}

unsigned char* CBasicSerializable::storageFor(std::uint64_t size) {
    if (size <= kInlineBytes) {
        return inline_;
    }
    // A nothrow allocation yields null on failure, which Assign and Deserialize treat as failure.
    block_.reset(new (std::nothrow) unsigned char[size]);
    return block_.get();
}

}  // namespace qx
