#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "serialization/basic_serializable.h"
#include "serialization/simple_serializable.h"
#include "serialization_test_support.h"

namespace qx {
namespace {

using testing::Bytes;
using testing::operator+;
using testing::Ref;
using testing::u32;

class ValuesTest : public testing::SerializationTest {};

ISimpleSerializable* typed(const Ref& object) {
    return testing::query<ISimpleSerializable>(object.get(), kISimpleSerializableId);
}

template <class T>
T& numberIn(const Ref& object) {
    return *static_cast<T*>(typed(object)->GetValuePtr());
}

TEST_F(ValuesTest, ValueSizesCountTheTerminatingNul) {
    const struct {
        const wchar_t* name;
        Bytes body;  // empty: the fresh value
        std::uint32_t size;
    } cases[] = {
        {testing::kRegisteredClasses[0].name, {}, 4},
        {testing::kRegisteredClasses[0].name, testing::wideField(L"abc"), 16},
        {testing::kRegisteredClasses[1].name, {}, 1},
        {testing::kRegisteredClasses[1].name, testing::narrowField("abc"), 4},
        {L"class CSimpleSerializable<double> *", {}, 8},
        {L"class CSimpleSerializable<bool> *", {}, 1},
        {L"class CSimpleSerializable<uint16_t> *", {}, 2},
        {L"class CSimpleSerializable<unsigned long> *", {}, 4},
        {L"class CSimpleSerializable<__int64> *", {}, 8},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(testing::narrow(item.name));
        Ref object = item.body.empty() ? testing::create(item.name)
                                       : testing::fromBody(item.name, item.body);
        EXPECT_EQ(item.size, typed(object)->GetValueSize());
    }
    // The text is reached through the value pointer, NUL-terminated.
    Ref wide = testing::fromBody(testing::kRegisteredClasses[0].name, testing::wideField(L"abc"));
    EXPECT_EQ(std::wstring(L"abc"), static_cast<const wchar_t*>(typed(wide)->GetValuePtr()));
}

TEST_F(ValuesTest, InitResetsNumbersAndFreeEmptiesStrings) {
    Ref number = testing::create(L"class CSimpleSerializable<int> *");
    numberIn<std::int32_t>(number) = 42;
    number->Free();
    EXPECT_EQ(42, numberIn<std::int32_t>(number));
    number->Init();
    EXPECT_EQ(0, numberIn<std::int32_t>(number));

    Ref text = testing::fromBody(testing::kRegisteredClasses[1].name, testing::narrowField("t"));
    text->Init();
    EXPECT_EQ("t", static_cast<CSimpleSerializable<std::string>*>(text.get())->Value());
    text->Free();
    EXPECT_EQ("", static_cast<CSimpleSerializable<std::string>*>(text.get())->Value());
}

TEST_F(ValuesTest, NumberThatCannotBeReadKeepsItsValue) {
    Ref number = testing::create(L"class CSimpleSerializable<unsigned __int64> *");
    numberIn<std::uint64_t>(number) = 77;
    testing::LoadedArchive archive(Bytes(7, 0xFF));
    number->Deserialize(archive.get());
    EXPECT_EQ(ResultFailed, archive->Status());
    EXPECT_EQ(77u, numberIn<std::uint64_t>(number));

    // Any nonzero byte reads as true.
    Ref flag = testing::fromBody(L"class CSimpleSerializable<bool> *", {0x80});
    EXPECT_TRUE(numberIn<bool>(flag));
    EXPECT_EQ(Bytes{1}, testing::bodyOf(flag.get()));
}

TEST_F(ValuesTest, CopyOfADoubleLeavesTheSourceAlone) {
    Ref source = testing::create(L"class CSimpleSerializable<double> *");
    Ref target = testing::create(L"class CSimpleSerializable<double> *");
    numberIn<double>(source) = 2.5;
    target->CopyFrom(source.get());
    EXPECT_EQ(2.5, numberIn<double>(target));
    EXPECT_EQ(2.5, numberIn<double>(source));
}

IBasicMivoSerializable* binary(const Ref& object) {
    auto* part = testing::query<IBasicMivoSerializable>(object.get(), kIBasicMivoSerializableId);
    part->Release();  // the test's Ref keeps the object
    return part;
}

bool storedInline(const Ref& object) {
    const auto* begin = reinterpret_cast<const unsigned char*>(object.get());
    const unsigned char* data = binary(object)->GetData();
    return data >= begin && data < begin + sizeof(CBasicSerializable);
}

TEST_F(ValuesTest, BinaryValueKeepsUpToEightBytesInline) {
    Ref fresh(CBasicSerializable::Create());
    EXPECT_EQ(0u, binary(fresh)->GetSize());
    EXPECT_EQ(0u, binary(fresh)->GetDataType());
    EXPECT_TRUE(storedInline(fresh));

    const Bytes eight = {1, 2, 3, 4, 5, 6, 7, 8};
    Ref inlineValue =
        testing::fromBody(L"class CBasicSerializable *", u32(8) + eight + u32(0x12345));
    EXPECT_TRUE(storedInline(inlineValue));
    EXPECT_EQ(0x12345u, binary(inlineValue)->GetDataType());
    EXPECT_EQ(eight, Bytes(binary(inlineValue)->GetData(), binary(inlineValue)->GetData() + 8));

    const Bytes nine = eight + Bytes{9};
    Ref blockValue = testing::fromBody(L"class CBasicSerializable *", u32(9) + nine + u32(5));
    EXPECT_FALSE(storedInline(blockValue));
    EXPECT_EQ(9u, binary(blockValue)->GetSize());
    EXPECT_EQ(nine, Bytes(binary(blockValue)->GetData(), binary(blockValue)->GetData() + 9));

    blockValue->Free();
    EXPECT_EQ(0u, binary(blockValue)->GetSize());
    EXPECT_EQ(0u, binary(blockValue)->GetDataType());
    EXPECT_TRUE(storedInline(blockValue));
}

// Bytes that are not there are never taken as the value: it ends empty, with the status failed.
TEST_F(ValuesTest, BinaryValueWithMissingBytesEndsEmpty) {
    const struct {
        Bytes body;
        std::uint64_t size;
        std::uint32_t type;
    } cases[] = {
        {{9, 0}, 0, 0},                              // size cut short
        {u32(12) + Bytes(11, 1), 0, 0},              // block one byte short
        {u32(4) + Bytes(3, 1), 0, 0},                // inline bytes short
        {u32(2) + Bytes{7, 8} + Bytes{5, 0}, 2, 0},  // only the type code is short
    };
    for (const auto& item : cases) {
        Ref object = testing::create(L"class CBasicSerializable *");
        testing::LoadedArchive archive(item.body);
        object->Deserialize(archive.get());
        EXPECT_EQ(ResultFailed, archive->Status());
        EXPECT_EQ(item.size, binary(object)->GetSize());
        EXPECT_EQ(item.type, binary(object)->GetDataType());
    }
}

}  // namespace
}  // namespace qx
