/*
 * Checks the interface protocol shared by every registered class: which identifiers QueryInterface
 * answers, whether a successful answer adds a reference, and what a refusal leaves in the out
 * pointer. It also checks how a binary value's inner part shares its object's reference count.
 * Also covered are handOutInterface with no object, and a wide string value held in place that
 * survives a Release down to zero.
 */
#include <gtest/gtest.h>

#include <string>

#include "serialization/basic_serializable.h"
#include "serialization/mivo_object.h"
#include "serialization/simple_serializable.h"
#include "serialization_test_support.h"

namespace qx {
namespace {

using testing::Family;
using testing::Ref;
using testing::refCount;

class ObjectModelTest : public testing::SerializationTest {};

// addsReference says whether a successful QueryInterface for id raises the object's count.
struct ExpectedInterface {
    InterfaceId id;
    bool addsReference;
};

// The identifier each family answers besides IMivoSerializable.
ExpectedInterface ownInterface(Family family) {
    // Value and list families hand out their interface without a reference. The discard filter
    // answers no extra identifier, so it falls through to IMivoSerializable, which adds one.
    switch (family) {
        case Family::Value:
            return {kISimpleSerializableId, false};
        case Family::List:
            return {kISimpleSerializableListId, false};
        case Family::Binary:
            return {kIBasicMivoSerializableId, true};
        case Family::ObjectList:
            return {kIMivoSerializableListId, true};
        case Family::Map:
            return {kIMivoSerializableMapId, true};
        case Family::DiscardFilter:
            break;
    }
    return {kIMivoSerializableId, true};
}

TEST_F(ObjectModelTest, EveryClassAnswersItsInterfacesAndNoOther) {
    const InterfaceId allIds[] = {kIMivoSerializableId,     kIBasicMivoSerializableId,
                                  kISimpleSerializableId,   kISimpleSerializableListId,
                                  kIMivoSerializableListId, kIMivoSerializableMapId};
    for (const auto& registered : testing::kRegisteredClasses) {
        SCOPED_TRACE(testing::narrow(registered.name));
        Ref object = testing::create(registered.name);
        ASSERT_TRUE(object);
        EXPECT_EQ(1, refCount(object.get()));
        EXPECT_EQ(0, object->AnswerZero());
        const ExpectedInterface own = ownInterface(registered.family);

        for (const InterfaceId& id : allIds) {
            const bool answered = id == kIMivoSerializableId || id == own.id;
            void* out = &out;  // a stale value that a refusal must leave alone
            EXPECT_EQ(answered ? ResultOk : ResultNotSupported, object->QueryInterface(id, &out));
            if (!answered) {
                EXPECT_EQ(&out, out);
                // Unknown identifiers are refused before the out pointer is checked, so a null out
                // pointer gets NotSupported rather than InvalidArgument.
                EXPECT_EQ(ResultNotSupported, object->QueryInterface(id, nullptr));
                continue;
            }
            EXPECT_NE(nullptr, out);
            // IMivoSerializable adds a reference for every class. The extra reference is dropped
            // so the count is back at 1 for the next identifier.
            const bool adds = id == kIMivoSerializableId || own.addsReference;
            EXPECT_EQ(adds ? 2 : 1, refCount(object.get()));
            if (adds) {
                object->Release();
            }
            // A known identifier with nowhere to store the pointer changes nothing.
            EXPECT_EQ(ResultInvalidArgument, object->QueryInterface(id, nullptr));
            EXPECT_EQ(1, refCount(object.get()));
        }
        // The IMivoSerializable answer is the object itself, not a separate part.
        void* self = nullptr;
        ASSERT_EQ(ResultOk, object->QueryInterface(kIMivoSerializableId, &self));
        EXPECT_EQ(object.get(), static_cast<IMivoSerializable*>(self));
        object->Release();
    }
}

TEST_F(ObjectModelTest, IdentifierMustMatchInAllFourWords) {
    Ref object = testing::create(L"class CSimpleSerializable<int> *");
    InterfaceId nearMiss = kIMivoSerializableId;
    // Flipping one bit of the last word is enough for a refusal, and the refusal leaves out as it
    // was.
    nearMiss.word4 ^= 1;
    void* out = nullptr;
    EXPECT_EQ(ResultNotSupported, object->QueryInterface(nearMiss, &out));
    nearMiss = kIMivoSerializableId;
    nearMiss.word1 |= std::uint64_t{1} << 32;  // the upper half counts too
    EXPECT_EQ(ResultNotSupported, object->QueryInterface(nearMiss, &out));
    EXPECT_EQ(nullptr, out);
}

TEST_F(ObjectModelTest, BinaryValuePartSharesTheObjectsCount) {
    Ref object(CBasicSerializable::Create());
    // The binary interface adds a reference, so the count goes from 1 to 2.
    auto* part = testing::query<IBasicMivoSerializable>(object.get(), kIBasicMivoSerializableId);
    ASSERT_NE(nullptr, part);
    EXPECT_EQ(2, refCount(object.get()));
    part->AddRef();
    EXPECT_EQ(3, refCount(object.get()));
    part->Release();
    EXPECT_EQ(2, refCount(object.get()));

    // Through the part, QueryInterface answers exactly as through the object.
    void* out = nullptr;
    EXPECT_EQ(ResultOk, part->QueryInterface(kIMivoSerializableId, &out));
    EXPECT_EQ(object.get(), static_cast<IMivoSerializable*>(out));
    // This refusal leaves out holding the object from the previous answer, and that answer's
    // reference is released next.
    EXPECT_EQ(ResultNotSupported, part->QueryInterface(kISimpleSerializableId, &out));
    static_cast<IMivoSerializable*>(out)->Release();

    // The last release through the part destroys the object (the sanitizers watch this).
    object.detach()->Release();
    EXPECT_EQ(1, refCount(part));
    part->Release();
}

TEST_F(ObjectModelTest, HandOutOfNoObjectStoresNull) {
    void* out = &out;
    // Even with no object, the out pointer is overwritten with null, unlike a refusal by
    // QueryInterface.
    EXPECT_EQ(ResultNoObject, handOutInterface(nullptr, nullptr, &out));
    EXPECT_EQ(nullptr, out);
    EXPECT_EQ(ResultInvalidArgument, handOutInterface(nullptr, nullptr, nullptr));
}

TEST_F(ObjectModelTest, InPlaceValueBehavesLikeAWideStringValueButOutlivesRelease) {
    InPlaceWideStringValue value;
    IMivoSerializable* object = value.Interface();
    EXPECT_EQ(1, value.RefCount());
    EXPECT_EQ(std::wstring(testing::kRegisteredClasses[0].name), object->GetTypeName());
    EXPECT_EQ(4u, value.GetValueSize());
    EXPECT_NE(nullptr, testing::query<ISimpleSerializable>(object, kISimpleSerializableId));

    // A wide string field fills the in-place value the same way Deserialize fills the registered
    // wide string class.
    testing::LoadedArchive archive(testing::wideField(L"key"));
    object->Deserialize(archive.get());
    EXPECT_EQ(L"key", value.Value());
    // Its scope destroys it; a Release down to 0 must not.
    object->Release();
    EXPECT_EQ(0, value.RefCount());
    EXPECT_EQ(L"key", value.Value());
}

}  // namespace
}  // namespace qx
