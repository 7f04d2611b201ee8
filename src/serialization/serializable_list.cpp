/*
 * Implements the object list on a vector of owned pointers. Add and Deserialize both put new
 * references into slots, while RemoveAt, Clear and the destructor give them back. Serialize writes
 * a count followed by each held object, and Deserialize reads the same shape back after emptying
 * the list.
 */
#include "serialization/serializable_list.h"

#include <algorithm>

#include "serialization/archive.h"
#include "serialization/deep_copy.h"
#include "serialization/type_names.h"

namespace qx {

IMivoSerializable* CMivoSerializableList::Create() { return new CMivoSerializableList(); }

ResultCode CMivoSerializableList::QueryInterface(InterfaceId id, void** out) {
    if (id == kIMivoSerializableId) {
        return handOutInterface(static_cast<IMivoSerializable*>(this), this, out);
    }
    if (id == kIMivoSerializableListId) {
        return handOutInterface(static_cast<IMivoSerializableList*>(this), this, out);
    }
    return ResultNotSupported;
}

const wchar_t* CMivoSerializableList::GetTypeName() { return kMivoSerializableListTypeName; }

// Null slots are left out, count included, so that a reader can follow what is written.
void CMivoSerializableList::Serialize(IMivoArchive* archive) {
    // Only non-null slots are counted, so the count written matches the objects written after it.
    const auto held = std::count_if(slots_.begin(), slots_.end(),
                                    [](const IMivoSerializable* slot) { return slot != nullptr; });
    archive->WriteValue(static_cast<std::uint32_t>(held));
    for (IMivoSerializable* slot : slots_) {
        if (slot != nullptr) {
            archive->WriteObject(*slot);
        }
    }
}

void CMivoSerializableList::Deserialize(IMivoArchive* archive) {
    std::uint32_t count = 0;
    archive->ReadValue(count);
    // The list is emptied only after the count is read, and every old reference is released before
    // any new object arrives.
    Clear();
    // Every object takes at least its 4-byte name length.
    slots_.reserve(std::min<std::uint64_t>(count, archive->Available() / 4));
    // Reading stops at the first archive failure, so fewer slots than count can result.
    for (std::uint32_t i = 0; i < count && !archive->Failed(); ++i) {
        // The holder releases the object if push_back throws. detach happens only after the vector
        // owns the pointer, and a null read is still kept as a null slot.
        MivoRef<IMivoSerializable> object(archive->ReadObject());
        slots_.push_back(object.get());
        object.detach();
    }
}

void CMivoSerializableList::Add(IMivoSerializable* item) {
    if (item == nullptr) {
        return;
    }
    // The list stores a copy, never the caller's object. A null copy means the type could not be
    // created and nothing is appended.
    MivoRef<IMivoSerializable> copy(makeDeepCopy(item));
    if (copy) {
        slots_.push_back(copy.get());
        copy.detach();
    }
}

ResultCode CMivoSerializableList::GetAt(std::uint64_t index, IMivoSerializable** out) {
    if (out == nullptr || index >= slots_.size()) {
        return ResultInvalidArgument;
    }
    IMivoSerializable* object = slots_[index];
    if (object != nullptr) {
        object->AddRef();
    }
    *out = object;
    return ResultOk;
}

ResultCode CMivoSerializableList::RemoveAt(std::uint64_t index) {
    if (index >= slots_.size()) {
        return ResultInvalidArgument;
    }
    IMivoSerializable* object = slots_[index];
    // The slot leaves the vector before its reference goes, so a Release that runs a destructor
    // never sees the list holding that pointer.
    slots_.erase(slots_.begin() + static_cast<std::ptrdiff_t>(index));
    if (object != nullptr) {
        object->Release();
    }
    return ResultOk;
}

void CMivoSerializableList::Clear() {
    // Swapping first leaves slots_ empty while the Releases run, and each object is released once.
    std::vector<IMivoSerializable*> slots;
    slots.swap(slots_);
    for (IMivoSerializable* object : slots) {
        if (object != nullptr) {
            object->Release();
        }
    }
}

}  // namespace qx
