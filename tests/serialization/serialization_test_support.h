// Helpers of the serialisation tests: archive bytes written out by hand, objects made by type
// name, and a look at reference counts.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <cwchar>
#include <initializer_list>
#include <string>
#include <vector>

#include "serialization/archive.h"
#include "serialization/class_registration.h"
#include "serialization/factory.h"
#include "serialization/mivo_object.h"

namespace qx::testing {

using Bytes = std::vector<unsigned char>;

inline Bytes operator+(Bytes left, const Bytes& right) {
    left.insert(left.end(), right.begin(), right.end());
    return left;
}

template <class T>
Bytes le(T value) {
    Bytes bytes(sizeof value);
    std::memcpy(bytes.data(), &value, sizeof value);
    return bytes;
}

inline Bytes u8(unsigned value) { return {static_cast<unsigned char>(value)}; }
inline Bytes u32(std::uint32_t value) { return le(value); }

// A string field: the 32-bit count of characters with the NUL, the characters, the NUL.
inline Bytes narrowField(const std::string& text) {
    Bytes bytes = u32(static_cast<std::uint32_t>(text.size() + 1));
    bytes.insert(bytes.end(), text.begin(), text.end());
    return bytes + u8(0);
}
inline Bytes wideField(const std::wstring& text) {
    Bytes bytes = u32(static_cast<std::uint32_t>(text.size() + 1));
    for (wchar_t unit : text) {
        bytes = bytes + le(static_cast<std::uint32_t>(unit));
    }
    return bytes + u32(0);
}
// An object as written by WriteObject: its type name field, then its body.
inline Bytes objectField(const wchar_t* typeName, const Bytes& body) {
    return wideField(typeName) + body;
}

enum class Family { Value, List, Binary, ObjectList, Map, DiscardFilter };

struct RegisteredClass {
    const wchar_t* name;
    Family family;
};

// The registered name of the int value, the type most cases store.
inline constexpr const wchar_t* kIntName = L"class CSimpleSerializable<int> *";

// The 23 type names, in registration order.
inline const RegisteredClass kRegisteredClasses[] = {
    {L"class CSimpleSerializable<class std::basic_string<wchar_t,struct "
     L"std::char_traits<wchar_t>,class std::allocator<wchar_t> > > *",
     Family::Value},
    {L"class CSimpleSerializable<class std::basic_string<char,struct std::char_traits<char>,class "
     L"std::allocator<char> > > *",
     Family::Value},
    {L"class CSimpleSerializableList<class std::basic_string<wchar_t,struct "
     L"std::char_traits<wchar_t>,class std::allocator<wchar_t> > > *",
     Family::List},
    {L"class CSimpleSerializableList<class std::basic_string<char,struct "
     L"std::char_traits<char>,class std::allocator<char> > > *",
     Family::List},
    {L"class CMivoSerializableList *", Family::ObjectList},
    {L"class CMivoSerializableMap *", Family::Map},
    {L"class CBasicSerializable *", Family::Binary},
    {L"class CSimpleSerializable<unsigned long> *", Family::Value},
    {L"class CSimpleSerializable<bool> *", Family::Value},
    {L"class CSimpleSerializable<int> *", Family::Value},
    {L"class CSimpleSerializable<double> *", Family::Value},
    {L"class CSimpleSerializable<unsigned char> *", Family::Value},
    {L"class CSimpleSerializable<uint16_t> *", Family::Value},
    {L"class CSimpleSerializable<unsigned __int64> *", Family::Value},
    {L"class CSimpleSerializable<__int64> *", Family::Value},
    {L"class CSimpleSerializableList<bool> *", Family::List},
    {L"class CSimpleSerializableList<int> *", Family::List},
    {L"class CSimpleSerializableList<unsigned long> *", Family::List},
    {L"class CSimpleSerializableList<double> *", Family::List},
    {L"class CSimpleSerializableList<unsigned char> *", Family::List},
    {L"class CSimpleSerializableList<unsigned __int64> *", Family::List},
    {L"class CSimpleSerializableList<__int64> *", Family::List},
    {L"class CInfoDiscardFilterList *", Family::DiscardFilter},
};

inline std::string narrow(const wchar_t* text) {
    return std::string(text, text + std::wcslen(text));
}

inline void registerClasses() {
    static const bool registered = (RegisterSerializableClasses(), true);
    (void)registered;
}

// Test cases start with the 23 classes registered with the process-wide factory.
class SerializationTest : public ::testing::Test {
  protected:
    void SetUp() override { registerClasses(); }
};

using Ref = MivoRef<IMivoSerializable>;

inline Ref create(const wchar_t* typeName) {
    registerClasses();
    CreatorFunction creator = GetGlobalFactory()->FindCreator(typeName);
    return Ref(creator != nullptr ? creator() : nullptr);
}

// An archive holding bytes, reading from the first.
inline void load(MivoArchive& archive, const Bytes& bytes) {
    archive.WriteBlock(bytes.data(), bytes.size());
    archive.BeginRead();
}

// An archive holding bytes, reading from the first.
class LoadedArchive {
  public:
    explicit LoadedArchive(const Bytes& bytes) : archive_(GetGlobalFactory()) {
        load(archive_, bytes);
    }
    MivoArchive* get() { return &archive_; }
    MivoArchive* operator->() { return &archive_; }

  private:
    MivoArchive archive_;
};

inline Bytes contents(const MivoArchive& archive) {
    return Bytes(archive.Data(), archive.Data() + archive.Size());
}

// What Serialize writes: the object's body.
inline Bytes bodyOf(IMivoSerializable* object) {
    MivoArchive archive(GetGlobalFactory());
    object->Serialize(&archive);
    return contents(archive);
}

// An object of the named class filled by Deserialize from body; expects the read to succeed.
inline Ref fromBody(const wchar_t* typeName, const Bytes& body) {
    Ref object = create(typeName);
    LoadedArchive archive(body);
    object->Deserialize(archive.get());
    EXPECT_FALSE(archive->Failed());
    EXPECT_EQ(0u, archive->Available());
    return object;
}

inline std::int32_t refCount(IMivoInterface* object) {
    return dynamic_cast<MivoReferenceCount*>(object)->RefCount();
}

template <class I>
I* query(IMivoInterface* object, InterfaceId id) {
    return queryInterface<I>(object, id);
}

}  // namespace qx::testing
