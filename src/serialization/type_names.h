// The wide type names objects travel under in an archive. They are part of the archive format:
// a 32-bit unsigned int is spelled "unsigned long", 64-bit integers "__int64" and
// "unsigned __int64", a 16-bit unsigned one "uint16_t", whatever this platform calls them.
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>

namespace qx {

// The two text types of values and lists; every other T is a number.
template <class T>
inline constexpr bool kIsText = std::is_same_v<T, std::string> || std::is_same_v<T, std::wstring>;

inline constexpr wchar_t kBasicSerializableTypeName[] = L"class CBasicSerializable *";
inline constexpr wchar_t kMivoSerializableListTypeName[] = L"class CMivoSerializableList *";
inline constexpr wchar_t kMivoSerializableMapTypeName[] = L"class CMivoSerializableMap *";
inline constexpr wchar_t kInfoDiscardFilterListTypeName[] = L"class CInfoDiscardFilterList *";

// value: the name of CSimpleSerializable<T>; list: that of CSimpleSerializableList<T>.
template <class T>
struct SerializableTypeNames;

template <>
struct SerializableTypeNames<bool> {
    static constexpr const wchar_t* value = L"class CSimpleSerializable<bool> *";
    static constexpr const wchar_t* list = L"class CSimpleSerializableList<bool> *";
};
template <>
struct SerializableTypeNames<unsigned char> {
    static constexpr const wchar_t* value = L"class CSimpleSerializable<unsigned char> *";
    static constexpr const wchar_t* list = L"class CSimpleSerializableList<unsigned char> *";
};
// Only a typed value of this type exists, no list.
template <>
struct SerializableTypeNames<std::uint16_t> {
    static constexpr const wchar_t* value = L"class CSimpleSerializable<uint16_t> *";
};
template <>
struct SerializableTypeNames<std::int32_t> {
    static constexpr const wchar_t* value = L"class CSimpleSerializable<int> *";
    static constexpr const wchar_t* list = L"class CSimpleSerializableList<int> *";
};
template <>
struct SerializableTypeNames<std::uint32_t> {
    static constexpr const wchar_t* value = L"class CSimpleSerializable<unsigned long> *";
    static constexpr const wchar_t* list = L"class CSimpleSerializableList<unsigned long> *";
};
template <>
struct SerializableTypeNames<std::int64_t> {
    static constexpr const wchar_t* value = L"class CSimpleSerializable<__int64> *";
    static constexpr const wchar_t* list = L"class CSimpleSerializableList<__int64> *";
};
template <>
struct SerializableTypeNames<std::uint64_t> {
    static constexpr const wchar_t* value = L"class CSimpleSerializable<unsigned __int64> *";
    static constexpr const wchar_t* list = L"class CSimpleSerializableList<unsigned __int64> *";
};
template <>
struct SerializableTypeNames<double> {
    static constexpr const wchar_t* value = L"class CSimpleSerializable<double> *";
    static constexpr const wchar_t* list = L"class CSimpleSerializableList<double> *";
};
template <>
struct SerializableTypeNames<std::string> {
    static constexpr const wchar_t* value =
        L"class CSimpleSerializable<class std::basic_string<char,struct std::char_traits<char>,"
        L"class std::allocator<char> > > *";
    static constexpr const wchar_t* list =
        L"class CSimpleSerializableList<class std::basic_string<char,struct "
        L"std::char_traits<char>,class std::allocator<char> > > *";
};
template <>
struct SerializableTypeNames<std::wstring> {
    static constexpr const wchar_t* value =
        L"class CSimpleSerializable<class std::basic_string<wchar_t,struct "
        L"std::char_traits<wchar_t>,class std::allocator<wchar_t> > > *";
    static constexpr const wchar_t* list =
        L"class CSimpleSerializableList<class std::basic_string<wchar_t,struct "
        L"std::char_traits<wchar_t>,class std::allocator<wchar_t> > > *";
};

}  // namespace qx
