/*
 * Implements the discard-filter set's serialization: a 32-bit record count followed by each
 * 40-byte record as a raw block, with no per-record length.
 */
#include "serialization/discard_filter_list.h"

#include "serialization/archive.h"
#include "serialization/type_names.h"

namespace qx {

IMivoSerializable* CInfoDiscardFilterList::Create() { return new CInfoDiscardFilterList(); }

ResultCode CInfoDiscardFilterList::QueryInterface(InterfaceId id, void** out) {
    if (id == kIMivoSerializableId) {
        return handOutInterface(static_cast<IMivoSerializable*>(this), this, out);
    }
    return ResultNotSupported;
}

const wchar_t* CInfoDiscardFilterList::GetTypeName() { return kInfoDiscardFilterListTypeName; }

void CInfoDiscardFilterList::Serialize(IMivoArchive* archive) {
    archive->WriteValue(static_cast<std::uint32_t>(records_.size()));
    for (const DiscardFilterRecord& record : records_) {
        archive->WriteBlock(record.bytes.data(), record.bytes.size());
    }
}

void CInfoDiscardFilterList::Deserialize(IMivoArchive* archive) {
    records_.clear();
    std::uint32_t count = 0;
    if (!archive->ReadValue(count)) {
        return;
    }
    // A record that cannot be read is still added, all zeros, and ends the set.
    for (std::uint32_t i = 0; i < count && !archive->Failed(); ++i) {
        DiscardFilterRecord record;
        archive->ReadBlock(record.bytes.data(), record.bytes.size());
        records_.insert(record);
    }
}

}  // namespace qx
