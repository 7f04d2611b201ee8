/*
 * Implements the keyed object map on a std::map from wide text to owned pointers, ordered by key
 * text. Set, Get and Remove first turn a key object into text: binaryKeyText handles binary
 * values, and Set and Get then fall back to a wide-string value or any typed value respectively.
 * Entries enter through Set or Deserialize and leave through Remove, Clear and the destructor,
 * each releasing the held reference. Serialize writes a count and then key/object pairs that
 * Deserialize reads back in the same order.
 */
#include "serialization/serializable_map.h"

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <iterator>
#include <utility>

#include "serialization/archive.h"
#include "serialization/basic_serializable.h"
#include "serialization/deep_copy.h"
#include "serialization/factory.h"
#include "serialization/simple_serializable.h"
#include "serialization/type_names.h"

namespace qx {

namespace {

// Text means a usable key. WrongDataType is a binary value of an unaccepted data type, and
// NotBinary means the key does not answer the binary interface, so callers try a typed key.
enum class KeyKind { Text, WrongDataType, NotBinary };

struct KeyText {
    KeyKind kind;
    std::wstring text;
};

std::wstring hexKeyText(std::uint32_t number) {
    static constexpr wchar_t kDigits[] = L"0123456789ABCDEF";
    std::wstring text = L"0x00000000";
    // The loop fills positions 9 down to 2 from the low nibble up; 255 becomes "0x000000FF".
    for (std::size_t i = text.size(); i > 2; --i, number >>= 4) {
        text[i - 1] = kDigits[number & 0xf];
    }
    return text;
}

// Units are copied byte-wise: a typed value's bytes need not be aligned for wchar_t.
wchar_t unitAt(const void* bytes, std::uint64_t index) {
    wchar_t unit = 0;
    std::memcpy(&unit, static_cast<const unsigned char*>(bytes) + index * sizeof unit, sizeof unit);
    return unit;
}

KeyText binaryKeyText(IMivoSerializable* key) {
    // The reference queryInterface adds is held here and released when the function returns.
    MivoRef<IBasicMivoSerializable> binary(
        queryInterface<IBasicMivoSerializable>(key, kIBasicMivoSerializableId));
    if (!binary) {
        return {KeyKind::NotBinary, {}};
    }
    const unsigned char* data = binary->GetData();
    const std::uint64_t size = binary->GetSize();
    switch (binary->GetDataType()) {
        case DataTypeWideString: {
            // Up to the first NUL unit, and never beyond the value's own bytes.
            std::wstring text;
            // Only whole units are read. A 10-byte value with 4-byte units gives at most 2, and
            // the stray bytes are ignored.
            for (std::uint64_t i = 0; i < size / sizeof(wchar_t); ++i) {
                const wchar_t unit = unitAt(data, i);
                if (unit == L'\0') {
                    break;
                }
                text.push_back(unit);
            }
            return {KeyKind::Text, std::move(text)};
        }
        case DataTypeUInt32: {
            std::uint32_t number = 0;
            // A value shorter than 4 bytes fills only the first bytes of number, and the rest stay
            // 0.
            std::memcpy(&number, data, std::min<std::uint64_t>(size, sizeof number));
            return {KeyKind::Text, hexKeyText(number)};
        }
        default:
            return {KeyKind::WrongDataType, {}};
    }
}

// The text of a wide-string value, read back through an archive as the value itself would be.
std::wstring wideValueKeyText(IMivoSerializable* key) {
    // The key writes itself into a fresh archive, and a stack wide-string value then reads those
    // bytes back, so the text comes from the key's own Serialize.
    MivoArchive archive(GetGlobalFactory());
    key->Serialize(&archive);
    key->OnSerialized(&archive);
    archive.BeginRead();
    InPlaceWideStringValue value;
    value.Deserialize(&archive);
    return value.Value();
}

// A typed value's bytes as UTF-32 units, trailing NUL units dropped.
std::wstring typedValueKeyText(ISimpleSerializable* value) {
    const void* bytes = value->GetValuePtr();
    // Strings include their NUL, so "ab" gives 3 units and the loop below drops the third.
    std::uint64_t units = value->GetValueSize() / sizeof(wchar_t);
    while (units > 0 && unitAt(bytes, units - 1) == L'\0') {
        --units;
    }
    std::wstring text;
    for (std::uint64_t i = 0; i < units; ++i) {
        text.push_back(unitAt(bytes, i));
    }
    return text;
}

// Entries may hold null after a failed read, so every release goes through this check.
void releaseIfHeld(IMivoSerializable* object) {
    if (object != nullptr) {
        object->Release();
    }
}

}  // namespace

IMivoSerializable* CMivoSerializableMap::Create() { return new CMivoSerializableMap(); }

ResultCode CMivoSerializableMap::QueryInterface(InterfaceId id, void** out) {
    if (id == kIMivoSerializableId) {
        return handOutInterface(static_cast<IMivoSerializable*>(this), this, out);
    }
    if (id == kIMivoSerializableMapId) {
        return handOutInterface(static_cast<IMivoSerializableMap*>(this), this, out);
    }
    return ResultNotSupported;
}

const wchar_t* CMivoSerializableMap::GetTypeName() { return kMivoSerializableMapTypeName; }

// Entries without an object are left out, count included, so that a reader can follow.
void CMivoSerializableMap::Serialize(IMivoArchive* archive) {
    const auto held = std::count_if(entries_.begin(), entries_.end(),
                                    [](const auto& entry) { return entry.second != nullptr; });
    archive->WriteValue(static_cast<std::uint32_t>(held));
    // The key is written before each object, in ascending key order, which is the order
    // Deserialize expects.
    for (const auto& [key, object] : entries_) {
        if (object != nullptr) {
            archive->WriteString(key);
            archive->WriteObject(*object);
        }
    }
}

void CMivoSerializableMap::Deserialize(IMivoArchive* archive) {
    // Clearing comes first, so a failed count read leaves the map empty rather than half-old.
    Clear();
    std::uint32_t count = 0;
    if (!archive->ReadValue(count)) {
        return;
    }
    for (std::uint32_t i = 0; i < count && !archive->Failed(); ++i) {
        std::wstring key;
        archive->ReadString(key);
        // Read even when the key failed, and kept (null included) under the first such key.
        MivoRef<IMivoSerializable> object(archive->ReadObject());
        // On a duplicate key emplace keeps the first entry, and the holder releases the object
        // just read.
        if (entries_.emplace(std::move(key), object.get()).second) {
            object.detach();
        }
    }
}

ResultCode CMivoSerializableMap::GetKeyAt(std::uint64_t index, IMivoSerializable** out) {
    if (index >= entries_.size() || out == nullptr) {
        return ResultInvalidArgument;
    }
    // Map iterators advance one step at a time, so reaching index n costs n steps.
    const std::wstring& text =
        std::next(entries_.begin(), static_cast<std::ptrdiff_t>(index))->first;
    MivoRef<IMivoSerializable> key(CBasicSerializable::Create());
    auto* binary = static_cast<CBasicSerializable*>(key.get());
    // The size counts the terminating NUL, so "ab" is stored as 3 units.
    if (!binary->Assign(text.c_str(), (text.size() + 1) * sizeof(wchar_t), DataTypeWideString)) {
        return ResultFailed;
    }
    *out = key.detach();
    return ResultOk;
}

ResultCode CMivoSerializableMap::Set(IMivoSerializable* key, IMivoSerializable* value) {
    if (key == nullptr || value == nullptr) {
        return ResultInvalidArgument;
    }
    // The copy is made before the key is examined, and any early return below releases it through
    // the holder.
    MivoRef<IMivoSerializable> copy(makeDeepCopy(value));
    if (!copy) {
        return ResultFailed;
    }
    KeyText derived = binaryKeyText(key);
    if (derived.kind == KeyKind::WrongDataType) {
        return ResultFailed;
    }
    if (derived.kind == KeyKind::NotBinary) {
        // A key that is neither binary nor typed under the wide-string type name is refused.
        if (std::wcscmp(key->GetTypeName(), SerializableTypeNames<std::wstring>::value) != 0) {
            return ResultNotSupported;
        }
        derived.text = wideValueKeyText(key);
    }
    // operator[] inserts a null slot for a new key. The old pointer, if any, is exchanged out and
    // released after the copy takes its place.
    IMivoSerializable*& slot = entries_[derived.text];
    releaseIfHeld(std::exchange(slot, copy.detach()));
    return ResultOk;
}

ResultCode CMivoSerializableMap::Get(IMivoSerializable* key, IMivoSerializable** out) {
    if (key == nullptr || out == nullptr) {
        return ResultInvalidArgument;
    }
    KeyText derived = binaryKeyText(key);
    if (derived.kind == KeyKind::WrongDataType) {
        return ResultFailed;
    }
    if (derived.kind == KeyKind::NotBinary) {
        // The typed interface is borrowed and not released. Any typed value, not only a wide
        // string, gives a key here.
        auto* typed = queryInterface<ISimpleSerializable>(key, kISimpleSerializableId);
        if (typed == nullptr) {
            return ResultNotSupported;
        }
        derived.text = typedValueKeyText(typed);
    }
    const auto found = entries_.find(derived.text);
    if (found == entries_.end()) {
        return ResultFailed;
    }
    // An entry left null by a failed read is handed out as null with ResultOk.
    if (found->second != nullptr) {
        found->second->AddRef();
    }
    *out = found->second;
    return ResultOk;
}

ResultCode CMivoSerializableMap::Remove(IMivoSerializable* key) {
    if (key == nullptr) {
        return ResultInvalidArgument;
    }
    const KeyText derived = binaryKeyText(key);
    // Unlike Set and Get, Remove takes no typed keys, and a non-binary key answers ResultFailed.
    if (derived.kind != KeyKind::Text) {
        return ResultFailed;
    }
    const auto found = entries_.find(derived.text);
    if (found == entries_.end()) {
        return ResultFailed;
    }
    IMivoSerializable* object = found->second;
    entries_.erase(found);
    releaseIfHeld(object);
    return ResultOk;
}

void CMivoSerializableMap::Clear() {
    // Swapping first leaves entries_ empty while the Releases run.
    std::map<std::wstring, IMivoSerializable*> entries;
    entries.swap(entries_);
    for (const auto& entry : entries) {
        releaseIfHeld(entry.second);
    }
}

}  // namespace qx
