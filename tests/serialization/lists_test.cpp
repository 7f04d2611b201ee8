/*
 * Exercises the typed list objects through their list interface: adding, reading, removing and
 * clearing numbers; copying text out into caller buffers; packed bool storage; and what
 * Deserialize leaves behind when the archive runs short. Bodies are compared byte for byte with
 * archive contents built by hand.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>

#include "serialization/simple_serializable_list.h"
#include "serialization_test_support.h"

namespace qx {
namespace {

using testing::Bytes;
using testing::le;
using testing::operator+;
using testing::Ref;
using testing::u32;

class ListsTest : public testing::SerializationTest {};

// The list interface is handed out without taking a reference, so the pointer is valid only while
// object holds its own and needs no Release.
template <class T>
ISimpleSerializableList<T>* listOf(const Ref& object) {
    return testing::query<ISimpleSerializableList<T>>(object.get(), kISimpleSerializableListId);
}

TEST_F(ListsTest, NumberListAddsGetsAndRemovesInOrder) {
    Ref object(CSimpleSerializableList<std::int64_t>::Create());
    auto* list = listOf<std::int64_t>(object);
    for (std::int64_t value : {10, -20, 30}) {
        list->Add(value);
    }
    std::int64_t out = 0;
    EXPECT_EQ(ResultInvalidArgument, list->GetAt(3, &out));
    EXPECT_EQ(ResultInvalidArgument, list->GetAt(0, nullptr));
    EXPECT_EQ(ResultInvalidArgument, list->RemoveAt(3));
    EXPECT_EQ(3u, list->GetCount());

    // Removing index 0 shifts the rest down, so -20 and 30 become indexes 0 and 1.
    EXPECT_EQ(ResultOk, list->RemoveAt(0));
    ASSERT_EQ(2u, list->GetCount());
    EXPECT_EQ(ResultOk, list->GetAt(0, &out));
    EXPECT_EQ(-20, out);
    EXPECT_EQ(ResultOk, list->GetAt(1, &out));
    EXPECT_EQ(30, out);

    // Free empties the list but leaves the interface pointer usable, and it still accepts Add.
    object->Free();
    EXPECT_EQ(0u, list->GetCount());
    list->Add(1);
    list->Clear();
    EXPECT_EQ(0u, list->GetCount());
}

TEST_F(ListsTest, TextIsCopiedOutOnlyIntoABufferLargeEnough) {
    Ref object(CSimpleSerializableList<std::wstring>::Create());
    auto* list = listOf<std::wstring>(object);
    list->Add(L"abc");
    wchar_t buffer[10] = {L'x', L'x', L'x', L'x', L'x'};

    const struct {
        std::uint64_t index;
        bool withLength;
        std::uint64_t length;
        bool withBuffer;
        ResultCode answer;
        std::uint64_t lengthAfter;
    } cases[] = {
        {0, true, 3, true, ResultBufferTooSmall, 4},
        {0, true, 3, false, ResultBufferTooSmall, 4},
        {0, true, 10, false, ResultInvalidArgument, 10},
        {0, false, 0, true, ResultInvalidArgument, 0},
        {1, true, 10, true, ResultInvalidArgument, 10},
        {0, true, 4, true, ResultOk, 4},
    };
    // Rows run as follows. "abc" needs 4 units with its NUL, so a length of 3, with or without a
    // buffer, gives BufferTooSmall and reports 4. A length of 10 without a buffer, a missing
    // length pointer, or index 1 past the single element gives InvalidArgument and leaves length
    // as it was passed. Only length 4 with a buffer succeeds.
    for (const auto& item : cases) {
        std::uint64_t length = item.length;
        EXPECT_EQ(item.answer, list->GetAt(item.index, item.withBuffer ? buffer : nullptr,
                                           item.withLength ? &length : nullptr));
        EXPECT_EQ(item.lengthAfter, length);
    }
    // Only the successful row writes: "abc" and its NUL, with the fifth unit left untouched.
    EXPECT_EQ(std::wstring(L"abc\0x", 5), std::wstring(buffer, 5));
}

TEST_F(ListsTest, TextListTakesTextUpToItsNulAndRefusesNull) {
    Ref object(CSimpleSerializableList<std::string>::Create());
    auto* list = listOf<std::string>(object);
    // Text is taken up to its first NUL, so only "ab" is stored. A null pointer throws and adds
    // nothing.
    list->Add("ab\0cd");
    EXPECT_THROW(list->Add(nullptr), std::logic_error);
    EXPECT_EQ(1u, list->GetCount());
    EXPECT_EQ(u32(1) + testing::narrowField("ab"), testing::bodyOf(object.get()));
}

// The packed storage of a bool list crosses a 64-bit word.
TEST_F(ListsTest, BoolListKeepsEveryElement) {
    // Index 64 is set so that the single element in the second word differs from the zero default.
    // The body stores each bool as one byte after the count.
    Ref object(CSimpleSerializableList<bool>::Create());
    auto* list = listOf<bool>(object);
    Bytes body = u32(65);
    for (int i = 0; i < 65; ++i) {
        const bool value = i % 3 == 0 || i == 64;
        list->Add(value);
        body.push_back(value ? 1 : 0);
    }
    for (std::uint64_t i = 0; i < 65; ++i) {
        bool out = false;
        ASSERT_EQ(ResultOk, list->GetAt(i, &out));
        EXPECT_EQ(i % 3 == 0 || i == 64, out) << i;
    }
    EXPECT_EQ(body, testing::bodyOf(object.get()));
}

// A short block keeps the count it announced: old elements first, then zeros.
TEST_F(ListsTest, NumberListCutShortKeepsTheRequestedCount) {
    Ref object(CSimpleSerializableList<std::int32_t>::Create());
    auto* list = listOf<std::int32_t>(object);
    list->Add(7);
    // A count of 3 needs 12 bytes but only 8 follow, so the element read fails. The list is still
    // resized to 3, keeping 7 and filling with zeros, and neither 1 nor 2 is stored.
    testing::LoadedArchive archive(u32(3) + le<std::int32_t>(1) + le<std::int32_t>(2));
    object->Deserialize(archive.get());
    EXPECT_EQ(ResultFailed, archive->Status());
    EXPECT_EQ(u32(3) + le<std::int32_t>(7) + le<std::int32_t>(0) + le<std::int32_t>(0),
              testing::bodyOf(object.get()));
}

TEST_F(ListsTest, TextListStopsAtTheFirstTextItCannotRead) {
    Ref object(CSimpleSerializableList<std::wstring>::Create());
    listOf<std::wstring>(object)->Add(L"old");
    // The second text announces 5 units but only one follows, so reading stops there. The old
    // contents are replaced by "one" and an empty entry, and the count written is 2, not 3.
    testing::LoadedArchive archive(u32(3) + testing::wideField(L"one") + u32(5) + u32('t'));
    object->Deserialize(archive.get());
    EXPECT_EQ(ResultFailed, archive->Status());
    EXPECT_EQ(u32(2) + testing::wideField(L"one") + testing::wideField(L""),
              testing::bodyOf(object.get()));
}

}  // namespace
}  // namespace qx
