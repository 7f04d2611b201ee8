/*
 * Implements the typed value object for ten value types, switching between number and text
 * behaviour at compile time through kIsText. QueryInterface answers the serialisable interface
 * with a new reference and the typed-value interface without one. Serialize and Deserialize pass
 * the value to the archive as a string or as a plain value, and GetValuePtr and GetValueSize
 * expose its storage to callers such as the map's key lookup.
 */
#include "serialization/simple_serializable.h"

#include <type_traits>

#include "serialization/archive.h"
#include "serialization/type_names.h"

namespace qx {

// The value starts default-constructed: zero for numbers, empty for text.
template <class T>
IMivoSerializable* CSimpleSerializable<T>::Create() {
    return new CSimpleSerializable<T>();
}

template <class T>
ResultCode CSimpleSerializable<T>::QueryInterface(InterfaceId id, void** out) {
    if (id == kIMivoSerializableId) {
        return handOutInterface(static_cast<IMivoSerializable*>(this), this, out);
    }
    if (id == kISimpleSerializableId) {
        // No reference is taken for the typed-value interface, which is borrowed for as long as
        // the caller holds the object itself.
        return handOutInterface(static_cast<ISimpleSerializable*>(this), nullptr, out);
    }
    return ResultNotSupported;
}

template <class T>
void CSimpleSerializable<T>::Init() {
    // Init resets numbers only and leaves text untouched; Free below does the reverse.
    if constexpr (!kIsText<T>) {
        value_ = T{};
    }
}

template <class T>
void CSimpleSerializable<T>::Free() {
    if constexpr (kIsText<T>) {
        value_.clear();
    }
}

template <class T>
const wchar_t* CSimpleSerializable<T>::GetTypeName() {
    return SerializableTypeNames<T>::value;
}

template <class T>
void CSimpleSerializable<T>::Serialize(IMivoArchive* archive) {
    if constexpr (kIsText<T>) {
        archive->WriteString(value_);
    } else {
        archive->WriteValue(value_);
    }
}

template <class T>
void CSimpleSerializable<T>::Deserialize(IMivoArchive* archive) {
    if constexpr (kIsText<T>) {
        archive->ReadString(value_);
    } else {
        archive->ReadValue(value_);
    }
}

template <class T>
void* CSimpleSerializable<T>::GetValuePtr() {
    if constexpr (kIsText<T>) {
        // std::basic_string keeps a NUL after its characters, so the pointer is NUL-terminated
        // text.
        return value_.data();
    } else {
        return &value_;
    }
}

template <class T>
std::uint32_t CSimpleSerializable<T>::GetValueSize() {
    if constexpr (kIsText<T>) {
        // The size counts the NUL: "abc" as std::string gives 4 bytes, and L"ab" with 4-byte
        // wchar_t gives 12.
        return static_cast<std::uint32_t>((value_.size() + 1) * sizeof(typename T::value_type));
    } else {
        return sizeof(T);
    }
}

// The member definitions live in this file, so only these ten types have CSimpleSerializable code
// that can be linked.
template class CSimpleSerializable<bool>;
template class CSimpleSerializable<unsigned char>;
template class CSimpleSerializable<std::uint16_t>;
template class CSimpleSerializable<std::int32_t>;
template class CSimpleSerializable<std::uint32_t>;
template class CSimpleSerializable<std::int64_t>;
template class CSimpleSerializable<std::uint64_t>;
template class CSimpleSerializable<double>;
template class CSimpleSerializable<std::string>;
template class CSimpleSerializable<std::wstring>;

}  // namespace qx
