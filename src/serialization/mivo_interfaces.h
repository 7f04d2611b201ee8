// The interfaces every serialisable object is used through, their identifiers and the
// framework's result codes. Failures are answered as codes with the top bit set; nothing throws
// for a failure of its own.
#pragma once

#include <cstdint>
#include <string>

namespace qx {

using ResultCode = std::uint32_t;

inline constexpr ResultCode ResultOk = 0;
// Not found, type not registered, object not created, archive element not read.
inline constexpr ResultCode ResultFailed = 0x80000000u;
// A required output pointer is null, or an index is not below the element count.
inline constexpr ResultCode ResultInvalidArgument = 0x80000101u;
// An interface the object does not answer, or a key object the map does not accept.
inline constexpr ResultCode ResultNotSupported = 0x80000103u;
// The caller's buffer is too small; the needed length has been written back.
inline constexpr ResultCode ResultBufferTooSmall = 0x80000105u;
// No object behind the interface to hand out; the output has been set to null.
inline constexpr ResultCode ResultNoObject = 0x8000010du;

// Callers inside the framework read a code as signed: a negative one is a failure.
inline bool succeeded(ResultCode code) { return static_cast<std::int32_t>(code) >= 0; }

// Four 32-bit numbers, each held in a 64-bit word; equal when all four words are.
struct InterfaceId {
    std::uint64_t word1;
    std::uint64_t word2;
    std::uint64_t word3;
    std::uint64_t word4;
};

inline bool operator==(const InterfaceId& a, const InterfaceId& b) {
    return a.word1 == b.word1 && a.word2 == b.word2 && a.word3 == b.word3 && a.word4 == b.word4;
}

inline constexpr InterfaceId kIMivoSerializableId{0xca727b5b, 0x7bc90e5c, 0xbb8a4877, 0x0327321f};
inline constexpr InterfaceId kIBasicMivoSerializableId{0xef3ad221, 0x3c1a4b05, 0x86dbea29,
                                                       0xcefb9f86};
inline constexpr InterfaceId kISimpleSerializableId{0x12a41b8a, 0x184f162a, 0xab142abe, 0xfa151b13};
// One identifier for the typed lists of every element type.
inline constexpr InterfaceId kISimpleSerializableListId{0x37cb790d, 0xe2454563, 0xb4c2d993,
                                                        0x5da79d84};
inline constexpr InterfaceId kIMivoSerializableListId{0x8a7b8b05, 0xd25d4dca, 0x997eb326,
                                                      0x7303c11d};
inline constexpr InterfaceId kIMivoSerializableMapId{0xa81e99a3, 0x0b1e4144, 0x9f4af8dd,
                                                     0xd5702684};

class IMivoArchive;

// Objects are destroyed only by their own Release, never through an interface pointer: the
// interfaces' destructors are protected and not virtual.
class IMivoInterface {
  public:
    virtual void AddRef() = 0;
    virtual void Release() = 0;
    // Stores the interface pointer at *out. An identifier the object does not answer gives
    // ResultNotSupported without looking at out; a null out then gives ResultInvalidArgument.
    virtual ResultCode QueryInterface(InterfaceId id, void** out) = 0;

  protected:
    ~IMivoInterface() = default;
};

class IMivoSerializable : public IMivoInterface {
  public:
    virtual void Init() {}
    virtual void Free() {}
    // The class's constant wide type name, the name it travels under in an archive.
    virtual const wchar_t* GetTypeName() = 0;
    virtual void OnSerialized(IMivoArchive* /*archive*/) {}
    virtual void OnDeserialized(IMivoArchive* /*archive*/) {}
    virtual void Serialize(IMivoArchive* archive) = 0;
    virtual void Deserialize(IMivoArchive* archive) = 0;
    // Deep copy through an archive (deep_copy.cpp); does nothing for a null source or one of
    // another type.
    virtual void CopyFrom(IMivoSerializable* source);
    virtual std::int32_t AnswerZero() { return 0; }

  protected:
    ~IMivoSerializable() = default;
};

// Read access to a binary value.
class IBasicMivoSerializable : public IMivoInterface {
  public:
    virtual std::uint64_t GetSize() = 0;
    virtual std::uint32_t GetDataType() = 0;
    // The value's bytes; never null, also for an empty value.
    virtual const unsigned char* GetData() = 0;

  protected:
    ~IBasicMivoSerializable() = default;
};

// Read access to a typed value; borrowed from the object, never released.
class ISimpleSerializable {
  public:
    // Numbers: the stored value (writable). Strings: the NUL-terminated characters.
    virtual void* GetValuePtr() = 0;
    // Bytes of the value; strings count their terminating NUL.
    virtual std::uint32_t GetValueSize() = 0;

  protected:
    ~ISimpleSerializable() = default;
};

// Element access of a typed list; borrowed like ISimpleSerializable. Numbers are copied in
// and out by value; the text lists are specialised below.
template <class T>
class ISimpleSerializableList {
  public:
    virtual std::uint64_t GetCount() = 0;
    virtual void Add(const T& value) = 0;
    virtual ResultCode GetAt(std::uint64_t index, T* out) = 0;
    virtual ResultCode RemoveAt(std::uint64_t index) = 0;
    virtual void Clear() = 0;

  protected:
    ~ISimpleSerializableList() = default;
};

// Text lists take NUL-terminated text and copy an element out into the caller's buffer:
// *length is the buffer's size in characters on entry and the needed size (NUL included) after.
template <class CharT>
class ISimpleSerializableTextList {
  public:
    virtual std::uint64_t GetCount() = 0;
    virtual void Add(const CharT* text) = 0;
    virtual ResultCode GetAt(std::uint64_t index, CharT* buffer, std::uint64_t* length) = 0;
    virtual ResultCode RemoveAt(std::uint64_t index) = 0;
    virtual void Clear() = 0;

  protected:
    ~ISimpleSerializableTextList() = default;
};

template <>
class ISimpleSerializableList<std::string> : public ISimpleSerializableTextList<char> {
  protected:
    ~ISimpleSerializableList() = default;
};

template <>
class ISimpleSerializableList<std::wstring> : public ISimpleSerializableTextList<wchar_t> {
  protected:
    ~ISimpleSerializableList() = default;
};

class IMivoSerializableList : public IMivoSerializable {
  public:
    virtual std::uint64_t GetCount() = 0;
    // Appends a deep copy of item; appends nothing when its type cannot be created.
    virtual void Add(IMivoSerializable* item) = 0;
    // Hands out the slot's object with a new reference.
    virtual ResultCode GetAt(std::uint64_t index, IMivoSerializable** out) = 0;
    virtual ResultCode RemoveAt(std::uint64_t index) = 0;
    virtual void Clear() = 0;

  protected:
    ~IMivoSerializableList() = default;
};

// Keys are objects from which a text is derived: a binary value of data type 5 (wide text) or
// 7 (32-bit number), or a wide-string typed value.
class IMivoSerializableMap : public IMivoSerializable {
  public:
    virtual std::uint64_t GetCount() = 0;
    // Hands out a new binary value (data type 5) holding the key at that position in key order.
    virtual ResultCode GetKeyAt(std::uint64_t index, IMivoSerializable** out) = 0;
    // Stores a deep copy of value under the key's text, replacing what was there.
    virtual ResultCode Set(IMivoSerializable* key, IMivoSerializable* value) = 0;
    // Hands out the object stored under the key's text with a new reference.
    virtual ResultCode Get(IMivoSerializable* key, IMivoSerializable** out) = 0;
    virtual ResultCode Remove(IMivoSerializable* key) = 0;
    virtual void Clear() = 0;

  protected:
    ~IMivoSerializableMap() = default;
};

// Makes one object of a fixed class in its empty state with the reference count 1.
using CreatorFunction = IMivoSerializable* (*)();

}  // namespace qx
