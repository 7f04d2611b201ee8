/*
 * Checks the list, map and discard-filter containers of serializable objects, mostly built from
 * raw bodies through the test helpers. Values are int and wide-string objects. Map keys may also
 * be CBasicSerializable objects, whose body is a byte size, the bytes, and a data type word. The
 * containers store their own copies and hand out references to them, which the tests check through
 * reference counts and out-pointers. Further checks cover how keys are converted to text and
 * ordered, which calls refuse, a map read cut short, and how the filter removes duplicates and
 * sorts.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "serialization/basic_serializable.h"
#include "serialization/discard_filter_list.h"
#include "serialization/serializable_list.h"
#include "serialization/serializable_map.h"
#include "serialization/simple_serializable.h"
#include "serialization_test_support.h"

namespace qx {
namespace {

using testing::Bytes;
using testing::objectField;
using testing::operator+;
using testing::Ref;
using testing::u32;
using testing::wideField;

using testing::kIntName;
// The type name of the raw-bytes objects used as map keys.
constexpr const wchar_t* kBinaryName = L"class CBasicSerializable *";

class ContainersTest : public testing::SerializationTest {};

// A serialisable class nobody registered.
class UnregisteredValue : public MivoObject<IMivoSerializable> {
  public:
    static IMivoSerializable* Create() { return new UnregisteredValue(); }
    ResultCode QueryInterface(InterfaceId id, void** out) override {
        // Answers only for the serializable interface.
        return id == kIMivoSerializableId ? handOutInterface(this, this, out) : ResultNotSupported;
    }
    const wchar_t* GetTypeName() override { return L"class UnregisteredValue *"; }
    void Serialize(IMivoArchive*) override {}
    void Deserialize(IMivoArchive*) override {}
};

// An int value built from its little-endian body.
Ref intValue(std::int32_t value) { return testing::fromBody(kIntName, testing::le(value)); }

std::int32_t intIn(IMivoSerializable* object) {
    // Casts without a check: only int objects may be passed.
    return static_cast<CSimpleSerializable<std::int32_t>*>(object)->Value();
}

Ref wideValue(const std::wstring& text) {
    return testing::fromBody(testing::kRegisteredClasses[0].name, wideField(text));
}

Ref binaryKey(std::uint32_t dataType, const Bytes& bytes) {
    // Body: 32-bit byte count, the bytes, then the 32-bit data type.
    return testing::fromBody(kBinaryName,
                             u32(static_cast<std::uint32_t>(bytes.size())) + bytes + u32(dataType));
}

// Each unit goes into a 4-byte word, with a zero unit appended: L"k" gives 8 bytes.
Ref wideTextKey(const std::wstring& text) {
    Bytes bytes;
    for (wchar_t unit : text) {
        bytes = bytes + u32(static_cast<std::uint32_t>(unit));
    }
    return binaryKey(DataTypeWideString, bytes + u32(0));
}

std::wstring keyText(IMivoSerializableMap* map, std::uint64_t index) {
    Ref key;
    EXPECT_EQ(ResultOk, map->GetKeyAt(index, key.out()));
    auto* binary = testing::query<IBasicMivoSerializable>(key.get(), kIBasicMivoSerializableId);
    // Drops the reference the query added; the key Ref still holds one, so binary stays valid.
    binary->Release();
    EXPECT_EQ(DataTypeWideString, binary->GetDataType());
    const auto* units = reinterpret_cast<const wchar_t*>(binary->GetData());
    // Drops the zero unit at the end: a 44-byte key is 11 units, and 10 remain as "0x000000FF".
    return std::wstring(units, binary->GetSize() / sizeof(wchar_t) - 1);
}

TEST_F(ContainersTest, ListStoresCopiesAndHandsOutReferences) {
    Ref object(CMivoSerializableList::Create());
    auto* list = static_cast<CMivoSerializableList*>(object.get());
    Ref items[] = {intValue(1), intValue(2), intValue(3)};
    for (const Ref& item : items) {
        list->Add(item.get());
        // Add stores a copy, so the caller's object gains no reference.
        EXPECT_EQ(1, testing::refCount(item.get()));
    }
    Ref unregistered(UnregisteredValue::Create());
    list->Add(unregistered.get());
    list->Add(nullptr);
    // The unregistered object and the null are not added.
    ASSERT_EQ(3u, list->GetCount());

    Ref middle;
    ASSERT_EQ(ResultOk, list->GetAt(1, middle.out()));
    EXPECT_NE(items[1].get(), middle.get());
    EXPECT_EQ(2, intIn(middle.get()));
    // GetAt hands out the stored copy with one more reference: one for the list, one for middle.
    EXPECT_EQ(2, testing::refCount(middle.get()));
    *static_cast<std::int32_t*>(
        static_cast<CSimpleSerializable<std::int32_t>*>(items[1].get())->GetValuePtr()) = 20;
    // Changing the original leaves the stored copy at 2.
    EXPECT_EQ(2, intIn(middle.get()));

    EXPECT_EQ(ResultOk, list->RemoveAt(1));
    // Removal gives back the list's reference.
    EXPECT_EQ(1, testing::refCount(middle.get()));
    EXPECT_EQ(u32(2) + objectField(kIntName, u32(1)) + objectField(kIntName, u32(3)),
              testing::bodyOf(object.get()));

    IMivoSerializable* untouched = items[0].get();
    // An out-of-range index leaves the out-pointer untouched, and a null out-pointer is refused.
    EXPECT_EQ(ResultInvalidArgument, list->GetAt(2, &untouched));
    EXPECT_EQ(items[0].get(), untouched);
    EXPECT_EQ(ResultInvalidArgument, list->GetAt(0, nullptr));
    EXPECT_EQ(ResultInvalidArgument, list->RemoveAt(2));
    object->Free();
    EXPECT_EQ(0u, list->GetCount());
}

TEST_F(ContainersTest, MapKeysFromNumbersAndTexts) {
    Ref object(CMivoSerializableMap::Create());
    auto* map = static_cast<CMivoSerializableMap*>(object.get());
    // A uint32 key is stored as wide text in hexadecimal, eight uppercase digits after "0x".
    Ref numberKey = binaryKey(DataTypeUInt32, u32(255));
    ASSERT_EQ(ResultOk, map->Set(numberKey.get(), intValue(5).get()));
    EXPECT_EQ(L"0x000000FF", keyText(map, 0));
    Ref key;
    ASSERT_EQ(ResultOk, map->GetKeyAt(0, key.out()));
    EXPECT_EQ(
        44u,
        testing::query<IBasicMivoSerializable>(key.get(), kIBasicMivoSerializableId)->GetSize());
    key->Release();  // the query's reference

    Ref found;
    ASSERT_EQ(ResultOk, map->Get(numberKey.get(), found.out()));
    EXPECT_EQ(5, intIn(found.get()));
    EXPECT_EQ(2, testing::refCount(found.get()));
    EXPECT_EQ(1u, map->GetCount());
    EXPECT_EQ(L"0xDEADBEEF", [&] {
        Ref other(CMivoSerializableMap::Create());
        auto* second = static_cast<CMivoSerializableMap*>(other.get());
        second->Set(binaryKey(DataTypeUInt32, u32(0xDEADBEEF)).get(), intValue(0).get());
        return keyText(second, 0);
    }());

    // A wide-string value key, a binary text key and a wide-string value in Get meet.
    ASSERT_EQ(ResultOk, map->Set(wideValue(L"name").get(), intValue(6).get()));
    Ref byBinary;
    ASSERT_EQ(ResultOk, map->Get(wideTextKey(L"name").get(), byBinary.out()));
    EXPECT_EQ(6, intIn(byBinary.get()));
    Ref byValue;
    ASSERT_EQ(ResultOk, map->Get(wideValue(L"name").get(), byValue.out()));
    EXPECT_EQ(byBinary.get(), byValue.get());
    EXPECT_EQ(2u, map->GetCount());

    // Get reads any other typed value's bytes as units: the int 0x41 is the text "A".
    map->Set(wideTextKey(L"A").get(), intValue(7).get());
    Ref byInt;
    ASSERT_EQ(ResultOk, map->Get(intValue(0x41).get(), byInt.out()));
    EXPECT_EQ(7, intIn(byInt.get()));
}

TEST_F(ContainersTest, MapRefusesKeysItDoesNotTake) {
    Ref object(CMivoSerializableMap::Create());
    auto* map = static_cast<CMivoSerializableMap*>(object.get());
    ASSERT_EQ(ResultOk, map->Set(wideTextKey(L"k").get(), intValue(1).get()));

    // Preset, to show that the failing calls below leave it as it was.
    Ref stale = intValue(9);
    IMivoSerializable* out = stale.get();
    const Ref otherType = binaryKey(3, u32(1));
    // An int value as a Set key is not supported, and a raw key of an unhandled data type fails.
    EXPECT_EQ(ResultNotSupported, map->Set(intValue(1).get(), intValue(2).get()));
    EXPECT_EQ(ResultFailed, map->Set(otherType.get(), intValue(2).get()));
    EXPECT_EQ(ResultFailed, map->Get(otherType.get(), &out));
    EXPECT_EQ(ResultFailed, map->Get(wideTextKey(L"missing").get(), &out));
    EXPECT_EQ(ResultNotSupported, map->Get(Ref(CMivoSerializableList::Create()).get(), &out));
    EXPECT_EQ(stale.get(), out);
    // Remove refuses a wide-string value key that Get would accept; only the raw text key removes
    // the entry.
    EXPECT_EQ(ResultFailed, map->Remove(wideValue(L"k").get()));
    EXPECT_EQ(ResultFailed, map->Remove(otherType.get()));
    EXPECT_EQ(ResultFailed, map->Remove(wideTextKey(L"missing").get()));
    EXPECT_EQ(1u, map->GetCount());
    // With one entry, index 1 is out of range.
    EXPECT_EQ(ResultInvalidArgument, map->GetKeyAt(1, &out));

    EXPECT_EQ(ResultOk, map->Remove(wideTextKey(L"k").get()));
    EXPECT_EQ(0u, map->GetCount());
}

TEST_F(ContainersTest, MapSetReplacesOnlyOnceTheCopyIsMade) {
    Ref object(CMivoSerializableMap::Create());
    auto* map = static_cast<CMivoSerializableMap*>(object.get());
    Ref key = wideTextKey(L"k");
    ASSERT_EQ(ResultOk, map->Set(key.get(), intValue(1).get()));
    Ref first;
    ASSERT_EQ(ResultOk, map->Get(key.get(), first.out()));
    EXPECT_EQ(2, testing::refCount(first.get()));

    // A value that cannot be copied leaves the entry as it was.
    EXPECT_EQ(ResultFailed, map->Set(key.get(), Ref(UnregisteredValue::Create()).get()));
    Ref still;
    ASSERT_EQ(ResultOk, map->Get(key.get(), still.out()));
    EXPECT_EQ(first.get(), still.get());
    still.reset();

    ASSERT_EQ(ResultOk, map->Set(key.get(), intValue(2).get()));
    EXPECT_EQ(1u, map->GetCount());
    EXPECT_EQ(1, testing::refCount(first.get()));  // the map gave its reference back
    Ref second;
    ASSERT_EQ(ResultOk, map->Get(key.get(), second.out()));
    EXPECT_EQ(2, intIn(second.get()));
}

TEST_F(ContainersTest, MapKeepsKeysInWideStringOrder) {
    Ref object(CMivoSerializableMap::Create());
    auto* map = static_cast<CMivoSerializableMap*>(object.get());
    // Inserted out of order; keys come back sorted as wide strings: "a" < "ab" < "b" < "é", since
    // é is above every ASCII unit.
    for (const wchar_t* text : {L"ab", L"b", L"a", L"\u00e9"}) {
        ASSERT_EQ(ResultOk, map->Set(wideValue(text).get(), intValue(0).get()));
    }
    const std::wstring expected[] = {L"a", L"ab", L"b", L"\u00e9"};
    for (std::uint64_t i = 0; i < 4; ++i) {
        EXPECT_EQ(expected[i], keyText(map, i));
    }
}

// The second entry's object names no class: the map keeps the first entry and the second key
// with no object, stops reading, and writes only what it can read back.
TEST_F(ContainersTest, MapReadStopsAtAnObjectItCannotMake) {
    const Bytes first = wideField(L"a") + objectField(kIntName, u32(1));
    Ref object = testing::create(L"class CMivoSerializableMap *");
    testing::LoadedArchive archive(u32(3) + first + wideField(L"b") +
                                   objectField(L"class Nothing *", {}) + wideField(L"c") +
                                   objectField(kIntName, u32(3)));
    object->Deserialize(archive.get());
    // The third entry is never read.
    EXPECT_EQ(ResultFailed, archive->Status());
    auto* map = static_cast<CMivoSerializableMap*>(object.get());
    ASSERT_EQ(2u, map->GetCount());
    IMivoSerializable* held = object.get();
    // The second key exists, but its object is null.
    EXPECT_EQ(ResultOk, map->Get(wideTextKey(L"b").get(), &held));
    EXPECT_EQ(nullptr, held);
    // Only the count 1 and the first entry are written, so the stored null is never written out.
    EXPECT_EQ(u32(1) + first, testing::bodyOf(object.get()));
}

TEST_F(ContainersTest, DiscardFilterKeepsDistinctRecordsInByteOrder) {
    auto record = [](unsigned char first, unsigned char last) {
        // Forty bytes of 0x10, varying only in the first and last byte, so the ordering depends on
        // those two bytes.
        Bytes bytes(40, 0x10);
        bytes.front() = first;
        bytes.back() = last;
        return bytes;
    };
    const Bytes body =
        u32(4) + record(0x80, 0) + record(0x7F, 2) + record(0x7F, 1) + record(0x80, 0);
    Ref object = testing::fromBody(L"class CInfoDiscardFilterList *", body);
    EXPECT_EQ(3u, static_cast<CInfoDiscardFilterList*>(object.get())->Records().size());
    // Sorted byte by byte: 0x7F before 0x80, then the last byte 1 before 2.
    const Bytes sorted = u32(3) + record(0x7F, 1) + record(0x7F, 2) + record(0x80, 0);
    object->Init();
    object->Free();
    // The three sorted records are still written after Init and Free.
    EXPECT_EQ(sorted, testing::bodyOf(object.get()));
}

}  // namespace
}  // namespace qx
