/*
 * Checks how type names are hashed and how creators are registered: replacing a creator on
 * re-registration, exact lookups, and the process-wide factory's creation, release and refilling.
 * The fixture registers the classes only once per process, so the last test has to refill the
 * fresh factory itself.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "serialization/factory.h"
#include "serialization/simple_serializable.h"
#include "serialization_test_support.h"

namespace qx {
namespace {

class FactoryTest : public testing::SerializationTest {};

IMivoSerializable* makeNothing() { return nullptr; }

// The hash starts at 5381 and, for each unit, multiplies by 33 and adds the unit read as signed.
// For L"a" that gives 5381 * 33 + 97 = 177670, and a unit of -1 gives 5381 * 33 - 1. Null and
// empty names both yield the seed.
TEST_F(FactoryTest, HashIsDjb2OverSignedUnitsWrappingOn64Bits) {
    const wchar_t negativeUnit[] = {static_cast<wchar_t>(-1), 0};
    EXPECT_EQ(5381u, hashTypeName(nullptr));
    EXPECT_EQ(5381u, hashTypeName(L""));
    EXPECT_EQ(177670u, hashTypeName(L"a"));
    EXPECT_EQ(177670u, hashTypeName(std::wstring(L"a\0b", 3).c_str()));  // ends at the NUL
    EXPECT_EQ(0x994058c4adac3141u, hashTypeName(L"class CBasicSerializable *"));
    EXPECT_EQ(5381u * 33 - 1, hashTypeName(negativeUnit));
}

TEST_F(FactoryTest, RegisterReplacesTheCreatorOfAKnownName) {
    CMivoFactory factory;
    const wchar_t* name = L"class CSimpleSerializable<int> *";
    factory.Register(name, &makeNothing);
    factory.Register(L"class CSimpleSerializable<bool> *", &CSimpleSerializable<bool>::Create);
    EXPECT_EQ(&makeNothing, factory.FindCreator(name));
    // Registering the same name again replaces its entry instead of adding one, so three calls
    // leave two entries.
    factory.Register(name, &CSimpleSerializable<std::int32_t>::Create);
    EXPECT_EQ(2u, factory.EntryCount());
    EXPECT_EQ(&CSimpleSerializable<std::int32_t>::Create, factory.FindCreator(name));
    // Lookup is exact and case-sensitive.
    EXPECT_EQ(nullptr, factory.FindCreator(L"class CSimpleSerializable<inT> *"));
    EXPECT_EQ(nullptr, factory.FindCreator(nullptr));
    EXPECT_EQ(nullptr, factory.FindCreator(L""));
}

TEST_F(FactoryTest, StartUpRegistersTheTwentyThreeClasses) {
    CMivoFactory* factory = GetGlobalFactory();
    EXPECT_EQ(factory, GetGlobalFactory());
    EXPECT_EQ(23u, factory->EntryCount());
    std::set<std::uint64_t> hashes;
    for (const auto& registered : testing::kRegisteredClasses) {
        SCOPED_TRACE(testing::narrow(registered.name));
        hashes.insert(hashTypeName(registered.name));
        CreatorFunction creator = factory->FindCreator(registered.name);
        ASSERT_NE(nullptr, creator);
        testing::Ref object(creator());
        ASSERT_TRUE(object);
        EXPECT_EQ(std::wstring(registered.name), object->GetTypeName());
        EXPECT_EQ(1, testing::refCount(object.get()));
    }
    EXPECT_EQ(23u, hashes.size());
    // No registered name hashes to the seed value that null and empty names produce.
    EXPECT_EQ(0u, hashes.count(5381));
    EXPECT_EQ(nullptr, factory->FindCreator(nullptr));
    EXPECT_EQ(nullptr, factory->FindCreator(L"class CSimpleSerializable<Int> *"));
}

TEST_F(FactoryTest, ReleaseDestroysTheProcessWideFactoryOnce) {
    // Leaves a populated factory behind for the tests that follow.
    ReleaseGlobalFactory();
    ReleaseGlobalFactory();
    CMivoFactory* fresh = GetGlobalFactory();
    EXPECT_EQ(0u, fresh->EntryCount());
    // SetUp registers only once per process, so this fresh factory must be refilled here for the
    // tests that follow.
    RegisterSerializableClasses();
    EXPECT_EQ(23u, fresh->EntryCount());
}

}  // namespace
}  // namespace qx
