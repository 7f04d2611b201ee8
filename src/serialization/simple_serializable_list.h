// Typed lists: values of one type T behind ISimpleSerializableList<T>. Numbers are copied in
// and out by value; texts are handed in NUL-terminated and copied out into the caller's buffer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "serialization/mivo_interfaces.h"
#include "serialization/mivo_object.h"

namespace qx {

namespace detail {

// Element storage and the operations every typed list shares.
template <class T>
class SimpleListStorage : public MivoObject<IMivoSerializable, ISimpleSerializableList<T>> {
  public:
    std::uint64_t GetCount() override { return elements_.size(); }
    ResultCode RemoveAt(std::uint64_t index) override;
    void Clear() override { elements_.clear(); }

  protected:
    SimpleListStorage() = default;
    ~SimpleListStorage() override = default;

    std::vector<T> elements_;  // for bool a packed array of bits
};

template <class T>
class SimpleListAccess : public SimpleListStorage<T> {
  public:
    void Add(const T& value) override { this->elements_.push_back(value); }
    ResultCode GetAt(std::uint64_t index, T* out) override;

  protected:
    SimpleListAccess() = default;
    ~SimpleListAccess() override = default;
};

template <class CharT>
class TextListAccess : public SimpleListStorage<std::basic_string<CharT>> {
  public:
    // A null text is refused with std::logic_error and leaves the list unchanged.
    void Add(const CharT* text) override;
    // Index not below the count or null length: ResultInvalidArgument. *length below the
    // needed characters (NUL included): the need is stored, ResultBufferTooSmall. Null buffer:
    // ResultInvalidArgument. Otherwise the text and its NUL are copied.
    ResultCode GetAt(std::uint64_t index, CharT* buffer, std::uint64_t* length) override;

  protected:
    TextListAccess() = default;
    ~TextListAccess() override = default;
};

template <>
class SimpleListAccess<std::string> : public TextListAccess<char> {
  protected:
    SimpleListAccess() = default;
    ~SimpleListAccess() override = default;
};

template <>
class SimpleListAccess<std::wstring> : public TextListAccess<wchar_t> {
  protected:
    SimpleListAccess() = default;
    ~SimpleListAccess() override = default;
};

}  // namespace detail

// T is one of bool, unsigned char, int32_t, uint32_t, int64_t, uint64_t, double, std::string,
// std::wstring.
template <class T>
class CSimpleSerializableList : public detail::SimpleListAccess<T> {
  public:
    // The creator: an empty list with the count 1.
    static IMivoSerializable* Create();

    ResultCode QueryInterface(InterfaceId id, void** out) override;
    // Init does nothing; Free empties the list like Clear.
    void Free() override { this->Clear(); }
    const wchar_t* GetTypeName() override;
    void Serialize(IMivoArchive* archive) override;
    // Stops at the first element that cannot be read (see the archive format).
    void Deserialize(IMivoArchive* archive) override;

  protected:
    CSimpleSerializableList() = default;
    ~CSimpleSerializableList() override = default;
};

extern template class CSimpleSerializableList<bool>;
extern template class CSimpleSerializableList<unsigned char>;
extern template class CSimpleSerializableList<std::int32_t>;
extern template class CSimpleSerializableList<std::uint32_t>;
extern template class CSimpleSerializableList<std::int64_t>;
extern template class CSimpleSerializableList<std::uint64_t>;
extern template class CSimpleSerializableList<double>;
extern template class CSimpleSerializableList<std::string>;
extern template class CSimpleSerializableList<std::wstring>;

}  // namespace qx
