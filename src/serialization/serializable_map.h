// The map from key texts to objects: holds one reference to a deep copy of each value set, in
// ascending key order. Key objects and the texts derived from them:
//   binary value of data type 5: its UTF-32 units up to the first NUL (or its size);
//   binary value of data type 7: "0x" and its first 4 bytes as a number in 8 uppercase hex digits;
//   wide-string typed value: its text (Set and Get; Remove takes binary keys only);
//   Get only: any other typed value, its bytes read as UTF-32 units, trailing NULs dropped.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "serialization/mivo_interfaces.h"
#include "serialization/mivo_object.h"

namespace qx {

class CMivoSerializableMap : public MivoObject<IMivoSerializableMap> {
  public:
    // The creator: an empty map with the count 1.
    static IMivoSerializable* Create();

    ResultCode QueryInterface(InterfaceId id, void** out) override;
    // Init does nothing; Free releases everything like Clear.
    void Free() override { Clear(); }
    const wchar_t* GetTypeName() override;
    void Serialize(IMivoArchive* archive) override;
    void Deserialize(IMivoArchive* archive) override;

    std::uint64_t GetCount() override { return entries_.size(); }
    ResultCode GetKeyAt(std::uint64_t index, IMivoSerializable** out) override;
    // The old entry is replaced only once the copy is made and the key accepted: a value that
    // cannot be copied answers ResultFailed, a key of a kind Set does not take
    // ResultNotSupported, a binary key of another data type ResultFailed.
    ResultCode Set(IMivoSerializable* key, IMivoSerializable* value) override;
    // A missing key answers ResultFailed and leaves *out alone.
    ResultCode Get(IMivoSerializable* key, IMivoSerializable** out) override;
    ResultCode Remove(IMivoSerializable* key) override;
    void Clear() override;

  protected:
    CMivoSerializableMap() = default;
    ~CMivoSerializableMap() override { Clear(); }

  private:
    // Each entry owns one reference, or is null after a read that failed.
    std::map<std::wstring, IMivoSerializable*> entries_;
};

}  // namespace qx
