// The discard-filter set: 40-byte records kept in ascending byte-wise order without duplicates.
// It has no operations of its own: records arrive through Deserialize and CopyFrom.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <set>

#include "serialization/mivo_interfaces.h"
#include "serialization/mivo_object.h"

namespace qx {

struct DiscardFilterRecord {
    std::array<unsigned char, 40> bytes{};
};

inline bool operator<(const DiscardFilterRecord& a, const DiscardFilterRecord& b) {
    return std::memcmp(a.bytes.data(), b.bytes.data(), a.bytes.size()) < 0;
}

class CInfoDiscardFilterList : public MivoObject<IMivoSerializable> {
  public:
    // The creator: an empty set with the count 1.
    static IMivoSerializable* Create();

    // Answers IMivoSerializable only. Init and Free keep their defaults (they do nothing).
    ResultCode QueryInterface(InterfaceId id, void** out) override;
    const wchar_t* GetTypeName() override;
    void Serialize(IMivoArchive* archive) override;
    void Deserialize(IMivoArchive* archive) override;

    const std::set<DiscardFilterRecord>& Records() const { return records_; }

  protected:
    CInfoDiscardFilterList() = default;
    ~CInfoDiscardFilterList() override = default;

  private:
    std::set<DiscardFilterRecord> records_;
};

}  // namespace qx
