/*
 * Checks MivoArchive, a byte buffer that is written first and then read back only after BeginRead.
 * It also checks the format of the objects stored in it: a 32-bit unit count with 4-byte wide
 * units for the type name, followed by the object's body. Reads that would run past the end fail
 * as a whole and set the status to ResultFailed. Objects are created by type name, first through
 * the archive's own factory and then through the process-wide one. Nesting depth is bounded by
 * kMaxObjectNesting.
 */
#include <gtest/gtest.h>

#include <string>

#include "serialization/archive.h"
#include "serialization/factory.h"
#include "serialization/serializable_list.h"
#include "serialization/simple_serializable.h"
#include "serialization_test_support.h"

namespace qx {
namespace {

using testing::Bytes;
using testing::operator+;
using testing::LoadedArchive;
using testing::Ref;
using testing::u32;

// Adds nothing to the shared SerializationTest fixture.
class ArchiveTest : public testing::SerializationTest {};

using testing::kIntName;
// The type name of the list used to build nested objects in the nesting test.
constexpr const wchar_t* kObjectListName = L"class CMivoSerializableList *";

TEST_F(ArchiveTest, DataMoveWholeToTheHeapBeyond512Bytes) {
    Bytes all(513);
    // A non-repeating pattern, so any misplaced byte after the move to the heap shows up in the
    // comparison.
    for (std::size_t i = 0; i < all.size(); ++i) {
        all[i] = static_cast<unsigned char>(i * 7);
    }
    MivoArchive archive(nullptr);
    // Write returns size times count: 5 * 100 = 500 bytes, then 4 * 3 = 12, reaching 512 while
    // still inline; the single byte after that moves all 513 to the heap.
    EXPECT_EQ(500u, archive.Write(all.data(), 5, 100));
    EXPECT_EQ(12u, archive.Write(all.data() + 500, 4, 3));
    EXPECT_TRUE(archive.IsInline());
    EXPECT_EQ(1u, archive.Write(all.data() + 512, 1, 1));
    EXPECT_FALSE(archive.IsInline());
    EXPECT_EQ(all, testing::contents(archive));

    Bytes back(513);
    archive.BeginRead();
    EXPECT_EQ(513u, archive.Read(back.data(), 513, 1));
    EXPECT_EQ(all, back);
    EXPECT_FALSE(archive.Failed());
}

TEST_F(ArchiveTest, ReadsOnlyWhileReadingAndNeverPastTheEnd) {
    MivoArchive archive(nullptr);
    const Bytes bytes = {1, 2, 3, 4, 5, 6};
    archive.WriteBlock(bytes.data(), bytes.size());
    unsigned char out[8] = {};

    // Before BeginRead, Read returns 0 and sets the status to ResultFailed, and Available reports
    // 0.
    EXPECT_EQ(0u, archive.Read(out, 1, 1));  // not reading yet
    EXPECT_EQ(ResultFailed, archive.Status());
    EXPECT_EQ(0u, archive.Available());

    // The failure from the read above is cleared, so the Ok checks that follow reflect only the
    // later reads.
    archive.SetStatus(ResultOk);
    EXPECT_EQ(1, archive.BeginRead());
    // Reads 2 * 2 = 4 bytes, which leaves 2 available.
    EXPECT_EQ(4u, archive.Read(out, 2, 2));
    EXPECT_EQ(ResultOk, archive.Status());
    EXPECT_EQ(1, archive.BeginRead());  // while reading it keeps the position
    EXPECT_EQ(2u, archive.Available());
    // Three bytes are asked for and two remain, so nothing is consumed and Available stays at 2.
    EXPECT_EQ(0u, archive.Read(out, 1, 3));  // one byte short: nothing is read
    EXPECT_EQ(ResultFailed, archive.Status());
    EXPECT_EQ(2u, archive.Available());
    // A product of size and count that overflows 64 bits is refused instead of being read.
    EXPECT_EQ(0u, archive.Read(out, ~std::uint64_t{0}, 2));  // a size that overflows
    // The two bytes left are 5 and 6, and they are still there after the refused reads.
    EXPECT_EQ(2u, archive.Read(out, 1, 2));
    EXPECT_EQ(5, out[0]);

    // ResetRead returns to the not-reading mark, so the next BeginRead starts again from the first
    // byte.
    archive.ResetRead();
    EXPECT_EQ(MivoArchive::NotReadingMark, archive.ReadPosition());
    archive.BeginRead();
    EXPECT_EQ(1u, archive.Read(out, 1, 1));
    EXPECT_EQ(1, out[0]);
}

TEST_F(ArchiveTest, StringsComeBackWithoutTrailingNuls) {
    // Trailing NULs are dropped on reading only: the written bytes match wideField exactly, an
    // embedded NUL survives, and "ab\0\0" reads back as "ab".
    const std::wstring wideCases[] = {L"", L"key", std::wstring(300, L'w'),
                                      std::wstring(L"a\0b", 3), std::wstring(L"ab\0\0", 4)};
    const std::wstring wideExpected[] = {L"", L"key", std::wstring(300, L'w'),
                                         std::wstring(L"a\0b", 3), L"ab"};
    for (std::size_t i = 0; i < std::size(wideCases); ++i) {
        MivoArchive archive(nullptr);
        archive.WriteString(wideCases[i]);
        EXPECT_EQ(testing::wideField(wideCases[i]), testing::contents(archive));
        archive.BeginRead();
        // Preset, to show that a successful read replaces the old text.
        std::wstring back = L"old";
        EXPECT_TRUE(archive.ReadString(back));
        EXPECT_EQ(wideExpected[i], back) << i;
        EXPECT_EQ(ResultOk, archive.Status());
    }
    MivoArchive archive(nullptr);
    archive.WriteString(std::string("xy\0\0", 4));
    EXPECT_EQ(testing::narrowField(std::string("xy\0\0", 4)), testing::contents(archive));
    archive.BeginRead();
    std::string back;
    EXPECT_TRUE(archive.ReadString(back));
    EXPECT_EQ("xy", back);
}

TEST_F(ArchiveTest, StringThatIsNotAllThereKeepsTheOldText) {
    // Every case fails as a whole: the target keeps "old" and the status becomes ResultFailed.
    const Bytes cases[] = {
        {},                                 // no count
        {3, 0, 0},                          // count cut short
        u32(3) + Bytes{'a', 'b'},           // characters cut short
        u32(0xFFFFFFFF) + Bytes{'a', 'b'},  // a count no archive this size could hold
        u32(300) + Bytes(299, 'x'),         // beyond the stack buffer, one short
    };
    for (const Bytes& bytes : cases) {
        LoadedArchive archive(bytes);
        std::string text = "old";
        EXPECT_FALSE(archive->ReadString(text));
        EXPECT_EQ("old", text);
        EXPECT_EQ(ResultFailed, archive->Status());
    }
}

// The example of the format: 4 + 33 * 4 + 4 bytes.
TEST_F(ArchiveTest, IntValueWrittenAsObjectTakes140Bytes) {
    // 140 = 4 + 33 * 4 + 4: a count word, a type name of 33 wide units of four bytes each, then
    // the 4-byte int.
    Ref value = testing::create(kIntName);
    *static_cast<std::int32_t*>(
        testing::query<ISimpleSerializable>(value.get(), kISimpleSerializableId)->GetValuePtr()) =
        5;
    MivoArchive archive(GetGlobalFactory());
    archive.WriteObject(*value);
    const Bytes bytes = testing::contents(archive);
    ASSERT_EQ(140u, bytes.size());
    EXPECT_EQ((Bytes{0x21, 0, 0, 0, 0x63, 0, 0, 0, 0x6C, 0, 0, 0}),
              Bytes(bytes.begin(), bytes.begin() + 12));
    // The name's last unit is zero, then the value 5 follows in little-endian order.
    EXPECT_EQ((Bytes{0, 0, 0, 0, 5, 0, 0, 0}), Bytes(bytes.end() - 8, bytes.end()));
    EXPECT_EQ(testing::objectField(kIntName, u32(5)), bytes);

    archive.BeginRead();
    Ref back(archive.ReadObject());
    ASSERT_TRUE(back);
    EXPECT_EQ(ResultOk, archive.Status());
    EXPECT_EQ(5, static_cast<CSimpleSerializable<std::int32_t>*>(back.get())->Value());
}

TEST_F(ArchiveTest, TypeNamesLongerThan255UnitsAreNotRead) {
    // 255 units are read (and name nothing registered); 256 are left unread.
    for (const std::uint32_t units : {255u, 256u}) {
        // A unit count followed by that many 4-byte units of 'a'.
        LoadedArchive archive(u32(units) + Bytes(units * 4, 'a'));
        EXPECT_EQ(nullptr, archive->ReadObject());
        EXPECT_EQ(ResultFailed, archive->Status());
        // A 255-unit name is consumed entirely but names nothing registered; a 256-unit name is
        // refused before its 1024 bytes are read.
        EXPECT_EQ(units == 255 ? 0u : 256u * 4, archive->Available());
    }
    // Missing name bytes, an empty name and an unregistered one also make nothing.
    for (const Bytes& bytes :
         {u32(2) + Bytes(4, 'a'), u32(0), testing::wideField(L"class X *"), Bytes{1, 0}}) {
        LoadedArchive archive(bytes);
        EXPECT_EQ(nullptr, archive->ReadObject());
        EXPECT_EQ(ResultFailed, archive->Status());
    }
}

TEST_F(ArchiveTest, ArchiveFactoryIsConsultedBeforeTheProcessWideOne) {
    CMivoFactory local;
    // The local factory binds the int name to a 16-bit creator, so a body of two bytes is read
    // whole, and Available reaching 0 shows the local class was used.
    local.Register(kIntName, &CSimpleSerializable<std::uint16_t>::Create);
    MivoArchive archive(&local);
    testing::load(archive, testing::objectField(kIntName, Bytes{7, 0}));
    Ref object(archive.ReadObject());
    ASSERT_TRUE(object);
    EXPECT_EQ(std::wstring(L"class CSimpleSerializable<uint16_t> *"), object->GetTypeName());
    EXPECT_EQ(0u, archive.Available());

    // Names the local factory lacks still come from the process-wide one.
    MivoArchive fallback(&local);
    // The bool type is not in the local factory, yet the object is still created.
    testing::load(fallback, testing::objectField(L"class CSimpleSerializable<bool> *", {1}));
    EXPECT_TRUE(Ref(fallback.ReadObject()));
}

TEST_F(ArchiveTest, CopyFromCopiesOnlyBetweenObjectsOfOneClass) {
    Ref source = testing::create(kIntName);
    Ref sameClass = testing::create(kIntName);
    Ref otherClass = testing::create(L"class CSimpleSerializable<unsigned long> *");
    auto* value = static_cast<CSimpleSerializable<std::int32_t>*>(source.get());
    *static_cast<std::int32_t*>(value->GetValuePtr()) = -9;

    // The classes differ, so the target keeps its initial 0.
    otherClass->CopyFrom(source.get());
    EXPECT_EQ(0u, static_cast<CSimpleSerializable<std::uint32_t>*>(otherClass.get())->Value());
    sameClass->CopyFrom(nullptr);
    sameClass->CopyFrom(source.get());
    EXPECT_EQ(-9, static_cast<CSimpleSerializable<std::int32_t>*>(sameClass.get())->Value());
    EXPECT_EQ(-9, value->Value());
    // The copy took no lasting reference to the source.
    EXPECT_EQ(1, testing::refCount(source.get()));
}

// Each level of nesting costs stack, so arbitrary bytes cannot nest objects without end.
TEST_F(ArchiveTest, NestingStopsAtTheLimit) {
    // The innermost level is an empty list (count 0); each outer level is a list with count 1
    // holding the level inside it.
    auto nestedLists = [](int depth) {
        Bytes bytes = testing::objectField(kObjectListName, u32(0));
        for (int i = 1; i < depth; ++i) {
            bytes = testing::objectField(kObjectListName, u32(1) + bytes);
        }
        return bytes;
    };
    {
        // Exactly kMaxObjectNesting levels are read in full and leave no bytes behind.
        LoadedArchive archive(nestedLists(kMaxObjectNesting));
        Ref outer(archive->ReadObject());
        ASSERT_TRUE(outer);
        EXPECT_EQ(ResultOk, archive->Status());
        EXPECT_EQ(0u, archive->Available());
    }
    // One level more still returns the outer object but sets ResultFailed.
    LoadedArchive archive(nestedLists(kMaxObjectNesting + 1));
    Ref outer(archive->ReadObject());
    ASSERT_TRUE(outer);
    EXPECT_EQ(ResultFailed, archive->Status());
    // The innermost level holds the null object it could not read.
    IMivoSerializable* level = outer.get();
    Ref inner;
    // Walks down kMaxObjectNesting - 1 lists, each holding one object; the deepest list read holds
    // a null entry.
    for (int i = 1; i < kMaxObjectNesting; ++i) {
        auto* list = static_cast<CMivoSerializableList*>(level);
        ASSERT_EQ(1u, list->GetCount());
        ASSERT_EQ(ResultOk, list->GetAt(0, inner.out()));
        ASSERT_TRUE(inner);
        level = inner.get();
    }
    Ref none;
    ASSERT_EQ(ResultOk, static_cast<CMivoSerializableList*>(level)->GetAt(0, none.out()));
    EXPECT_FALSE(none);
}

}  // namespace
}  // namespace qx
