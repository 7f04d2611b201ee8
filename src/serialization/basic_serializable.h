// The binary value: a run of bytes with a 32-bit data type code behind IBasicMivoSerializable.
// Up to 8 bytes live inside the object, larger values in a block of their own.
#pragma once

#include <cstdint>
#include <memory>

#include "serialization/mivo_interfaces.h"
#include "serialization/mivo_object.h"

namespace qx {

// Data type codes the framework interprets; every other code is carried unchanged.
inline constexpr std::uint32_t DataTypeWideString = 5;  // UTF-32 text; the size counts its NUL
inline constexpr std::uint32_t DataTypeUInt32 = 7;      // the first 4 bytes are the number

class CBasicSerializable : public MivoObject<IMivoSerializable, IBasicMivoSerializable> {
  public:
    // The creator: an empty value (size 0, data type 0) with the count 1.
    static IMivoSerializable* Create();

    // Answers the same through the object and through its IBasicMivoSerializable part.
    ResultCode QueryInterface(InterfaceId id, void** out) override;
    // Both empty the value: no block, size 0, data type 0.
    void Init() override;
    void Free() override;
    const wchar_t* GetTypeName() override;
    void Serialize(IMivoArchive* archive) override;
    // A value whose bytes are not all in the archive is left empty with the status failed.
    void Deserialize(IMivoArchive* archive) override;

    std::uint64_t GetSize() override { return size_; }
    std::uint32_t GetDataType() override { return dataType_; }
    const unsigned char* GetData() override { return block_ ? block_.get() : inline_; }

    // Replaces the value with a copy of size bytes. False, with the value left empty, when the
    // block for a value above 8 bytes cannot be allocated.
    bool Assign(const void* bytes, std::uint64_t size, std::uint32_t dataType);

  protected:
    CBasicSerializable() = default;
    ~CBasicSerializable() override = default;

  private:
    static constexpr std::uint64_t kInlineBytes = 8;

    // Points at the storage for a value of size bytes, allocating a block above 8 bytes;
    // null when that allocation fails. The value must be empty.
    unsigned char* storageFor(std::uint64_t size);

    std::uint64_t size_ = 0;
    // Zeros beyond the size, so that reading a short value's first 4 bytes is defined.
    alignas(8) unsigned char inline_[kInlineBytes] = {};
    std::unique_ptr<unsigned char[]> block_;
    std::uint32_t dataType_ = 0;
};

}  // namespace qx
