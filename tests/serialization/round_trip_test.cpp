/*
 * Drives every registered class through one hand-written sample body. Each sample is read, written
 * back bare and as a named object, read again as an object, and copied into a fresh instance, with
 * identical bytes expected every time. The same samples then feed sweeps over every truncation and
 * over single-byte corruptions. A separate table checks that counts the remaining bytes could
 * never satisfy fail without allocating, while the elements the format keeps are kept.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "serialization_test_support.h"

namespace qx {
namespace {

using testing::Bytes;
using testing::le;
using testing::narrowField;
using testing::objectField;
using testing::operator+;
using testing::Ref;
using testing::u32;
using testing::wideField;

class RoundTripTest : public testing::SerializationTest {};

// Full type names used more than once below. Lookup is exact, so they must match the registered
// spellings character for character.
constexpr const wchar_t* kWideValue =
    L"class CSimpleSerializable<class std::basic_string<wchar_t,struct "
    L"std::char_traits<wchar_t>,class std::allocator<wchar_t> > > *";
constexpr const wchar_t* kNarrowValue =
    L"class CSimpleSerializable<class std::basic_string<char,struct std::char_traits<char>,class "
    L"std::allocator<char> > > *";
constexpr const wchar_t* kWideList =
    L"class CSimpleSerializableList<class std::basic_string<wchar_t,struct "
    L"std::char_traits<wchar_t>,class std::allocator<wchar_t> > > *";
constexpr const wchar_t* kNarrowList =
    L"class CSimpleSerializableList<class std::basic_string<char,struct "
    L"std::char_traits<char>,class std::allocator<char> > > *";
constexpr const wchar_t* kObjectList = L"class CMivoSerializableList *";
constexpr const wchar_t* kMap = L"class CMivoSerializableMap *";
constexpr const wchar_t* kBinary = L"class CBasicSerializable *";
constexpr const wchar_t* kDiscardFilter = L"class CInfoDiscardFilterList *";
constexpr const wchar_t* kBoolList = L"class CSimpleSerializableList<bool> *";
constexpr const wchar_t* kIntList = L"class CSimpleSerializableList<int> *";

// The discard filter's body is a count followed by 40-byte records, and the fill byte tells the
// records apart.
Bytes record(unsigned char fill) { return Bytes(40, fill); }

// A type name and the exact body Serialize must produce after reading it.
struct Sample {
    const wchar_t* name;
    Bytes body;
};

// One populated body per registered class, written out field by field as the format has it.
const Sample kSamples[] = {
    {kWideValue, wideField(L"wide \u2713")},
    {kNarrowValue, narrowField("narrow")},
    {kWideList, u32(2) + wideField(L"one") + wideField(L"")},
    {kNarrowList, u32(3) + narrowField("a") + narrowField("") + narrowField(std::string(300, 'z'))},
    {kObjectList,
     u32(2) + objectField(L"class CSimpleSerializable<int> *", u32(7)) + objectField(kMap, u32(0))},
    {kMap, u32(2) + wideField(L"0x000000FF") +
               objectField(L"class CSimpleSerializable<bool> *", {1}) + wideField(L"name") +
               objectField(kObjectList, u32(1) + objectField(kWideValue, wideField(L"x")))},
    {kBinary, u32(3) + Bytes{1, 2, 3} + u32(9)},
    {L"class CSimpleSerializable<unsigned long> *", u32(0xDEADBEEF)},
    {L"class CSimpleSerializable<bool> *", {1}},
    {L"class CSimpleSerializable<int> *", le<std::int32_t>(-2)},
    {L"class CSimpleSerializable<double> *", le(2.5)},
    {L"class CSimpleSerializable<unsigned char> *", {0xAB}},
    {L"class CSimpleSerializable<uint16_t> *", le<std::uint16_t>(0x1234)},
    {L"class CSimpleSerializable<unsigned __int64> *", le<std::uint64_t>(0x0123456789ABCDEF)},
    {L"class CSimpleSerializable<__int64> *", le<std::int64_t>(-3)},
    {kBoolList, u32(3) + Bytes{1, 0, 1}},
    {kIntList, u32(2) + le<std::int32_t>(-1) + le<std::int32_t>(5)},
    {L"class CSimpleSerializableList<unsigned long> *", u32(1) + u32(0xFFFFFFFF)},
    {L"class CSimpleSerializableList<double> *", u32(2) + le(0.5) + le(-1e300)},
    {L"class CSimpleSerializableList<unsigned char> *", u32(3) + Bytes{0, 0x7f, 0xff}},
    {L"class CSimpleSerializableList<unsigned __int64> *",
     u32(1) + le(std::numeric_limits<std::uint64_t>::max())},
    {L"class CSimpleSerializableList<__int64> *",
     u32(2) + le(std::numeric_limits<std::int64_t>::min()) + le<std::int64_t>(1)},
    {kDiscardFilter, u32(2) + record(1) + record(2)},
};

// WriteObject puts the object's type name field before the body, the same layout objectField
// builds by hand.
Bytes objectBytes(IMivoSerializable* object) {
    MivoArchive archive(GetGlobalFactory());
    archive.WriteObject(*object);
    return testing::contents(archive);
}

TEST_F(RoundTripTest, SamplesCoverEveryRegisteredClass) {
    // Samples follow registration order index by index, so a missing or reordered sample fails
    // here instead of silently skipping a class.
    ASSERT_EQ(std::size(testing::kRegisteredClasses), std::size(kSamples));
    for (std::size_t i = 0; i < std::size(kSamples); ++i) {
        EXPECT_EQ(std::wstring(testing::kRegisteredClasses[i].name), kSamples[i].name) << i;
    }
}

// Read, written back, read as an object and copied: the bytes stay the same throughout.
TEST_F(RoundTripTest, EveryClassWritesWhatItReads) {
    // fromBody itself expects the body to be read without failure and consumed to the last byte.
    for (const Sample& sample : kSamples) {
        SCOPED_TRACE(testing::narrow(sample.name));
        Ref object = testing::fromBody(sample.name, sample.body);
        EXPECT_EQ(sample.body, testing::bodyOf(object.get()));

        // The bytes written through WriteObject must equal the type name field plus the body.
        // Reading them back must consume all of them with status Ok.
        const Bytes written = objectBytes(object.get());
        EXPECT_EQ(objectField(sample.name, sample.body), written);
        testing::LoadedArchive archive(written);
        Ref back(archive->ReadObject());
        ASSERT_TRUE(back);
        EXPECT_EQ(ResultOk, archive->Status());
        EXPECT_EQ(0u, archive->Available());
        EXPECT_EQ(sample.body, testing::bodyOf(back.get()));

        Ref copy = testing::create(sample.name);
        // CopyFrom must reproduce the body and must keep no reference to the source, whose count
        // stays at 1.
        copy->CopyFrom(object.get());
        EXPECT_EQ(sample.body, testing::bodyOf(copy.get()));
        EXPECT_EQ(1, testing::refCount(object.get()));
    }
}

TEST_F(RoundTripTest, TruncatedArchivesFail) {
    for (const Sample& sample : kSamples) {
        SCOPED_TRACE(testing::narrow(sample.name));
        const Bytes whole = objectField(sample.name, sample.body);
        // Every proper prefix, including the empty one, must set Failed. The full length is
        // excluded because it reads successfully.
        for (std::size_t length = 0; length < whole.size(); ++length) {
            testing::LoadedArchive archive(Bytes(whole.begin(), whole.begin() + length));
            Ref object(archive->ReadObject());
            EXPECT_EQ(ResultFailed, archive->Status()) << length;
            // A partly read object may still be returned, and serialising it checks that it can be
            // written again.
            if (object) {
                testing::bodyOf(object.get());  // whatever was read can be written again
            }
        }
    }
}

// Any byte of a sample turned into another value: reading and writing again must stay within
// the archive and leak nothing (the sanitizer build watches both).
TEST_F(RoundTripTest, CorruptedArchivesAreReadSafely) {
    for (const Sample& sample : kSamples) {
        const Bytes whole = objectField(sample.name, sample.body);
        for (std::size_t i = 0; i < whole.size(); ++i) {
            // Each byte is replaced in turn by three values. No status is expected, only that
            // reading and copying complete.
            for (unsigned char replacement : {0x00, 0x80, 0xFF}) {
                Bytes bytes = whole;
                bytes[i] = replacement;
                testing::LoadedArchive archive(bytes);
                Ref object(archive->ReadObject());
                if (object) {
                    // Copying into a fresh object of the type actually read also exercises
                    // CopyFrom on whatever partial contents resulted.
                    Ref copy = testing::create(object->GetTypeName());
                    copy->CopyFrom(object.get());
                }
            }
        }
    }
}

// Counts and sizes that the bytes left could never hold fail without being allocated for;
// elements that were there are kept as the format says.
TEST_F(RoundTripTest, ImpossibleCountsFailWithoutAllocating) {
    // A count or length of 0xFFFFFFFF can never be backed by the few bytes that follow it.
    constexpr std::uint32_t kHuge = 0xFFFFFFFF;
    const struct {
        const wchar_t* name;
        Bytes body;
        Bytes afterwards;
    } cases[] = {
        {kWideValue, u32(kHuge) + u32('a'), wideField(L"")},
        {kBinary, u32(kHuge) + Bytes(16, 1), u32(0) + u32(0)},
        {kIntList, u32(kHuge) + le<std::int32_t>(4), u32(0)},
        {kBoolList, u32(kHuge) + Bytes{1, 1}, u32(3) + Bytes{1, 1, 0}},
        {kNarrowList, u32(kHuge) + narrowField("a"), u32(2) + narrowField("a") + narrowField("")},
        {kObjectList, u32(kHuge), u32(0)},
        {kMap, u32(kHuge) + wideField(L"k"), u32(0)},
        {kDiscardFilter, u32(kHuge) + record(3), u32(2) + record(0) + record(3)},
    };
    // afterwards is the body written once the read has failed, so each case fixes which elements
    // that class keeps: containers of numbers and objects end empty, while text and record lists
    // keep entries.
    for (const auto& item : cases) {
        SCOPED_TRACE(testing::narrow(item.name));
        Ref object = testing::create(item.name);
        testing::LoadedArchive archive(item.body);
        object->Deserialize(archive.get());
        EXPECT_EQ(ResultFailed, archive->Status());
        EXPECT_EQ(item.afterwards, testing::bodyOf(object.get()));
    }
}

}  // namespace
}  // namespace qx
