// The list of objects: holds one reference to a deep copy of each object added, in order.
#pragma once

#include <cstdint>
#include <vector>

#include "serialization/mivo_interfaces.h"
#include "serialization/mivo_object.h"

namespace qx {

class CMivoSerializableList : public MivoObject<IMivoSerializableList> {
  public:
    // The creator: an empty list with the count 1.
    static IMivoSerializable* Create();

    ResultCode QueryInterface(InterfaceId id, void** out) override;
    // Init does nothing; Free releases everything like Clear.
    void Free() override { Clear(); }
    const wchar_t* GetTypeName() override;
    void Serialize(IMivoArchive* archive) override;
    void Deserialize(IMivoArchive* archive) override;

    std::uint64_t GetCount() override { return slots_.size(); }
    // A null item appends nothing.
    void Add(IMivoSerializable* item) override;
    // A null slot (left by a failed read) is handed out as null.
    ResultCode GetAt(std::uint64_t index, IMivoSerializable** out) override;
    ResultCode RemoveAt(std::uint64_t index) override;
    void Clear() override;

  protected:
    CMivoSerializableList() = default;
    ~CMivoSerializableList() override { Clear(); }

  private:
    // Each slot owns one reference, or is null after a read that failed.
    std::vector<IMivoSerializable*> slots_;
};

}  // namespace qx
