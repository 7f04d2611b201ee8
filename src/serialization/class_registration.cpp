/*
 * Registers each serializable class of the framework with the process-wide factory under its type
 * name. A constexpr table pairs the names with creators. The value and list helpers build the
 * entries for CSimpleSerializable and CSimpleSerializableList from SerializableTypeNames.
 * RegisterSerializableClasses installs the factory's release as an exit handler, reserves room for
 * the table and registers the entries in table order.
 */
#include "serialization/class_registration.h"

#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <string>

#include "serialization/basic_serializable.h"
#include "serialization/discard_filter_list.h"
#include "serialization/factory.h"
#include "serialization/serializable_list.h"
#include "serialization/serializable_map.h"
#include "serialization/simple_serializable.h"
#include "serialization/simple_serializable_list.h"
#include "serialization/type_names.h"

namespace qx {

namespace {

struct Registration {
    const wchar_t* name;
    CreatorFunction creator;
};

template <class T>
constexpr Registration value() {
    return {SerializableTypeNames<T>::value, &CSimpleSerializable<T>::Create};
}

template <class T>
constexpr Registration list() {
    return {SerializableTypeNames<T>::list, &CSimpleSerializableList<T>::Create};
}

// In registration order.
constexpr Registration kRegistrations[] = {
    value<std::wstring>(),
    value<std::string>(),
    list<std::wstring>(),
    list<std::string>(),
    {kMivoSerializableListTypeName, &CMivoSerializableList::Create},
    {kMivoSerializableMapTypeName, &CMivoSerializableMap::Create},
    {kBasicSerializableTypeName, &CBasicSerializable::Create},
    value<std::uint32_t>(),
    value<bool>(),
    value<std::int32_t>(),
    value<double>(),
    value<unsigned char>(),
    value<std::uint16_t>(),
    value<std::uint64_t>(),
    value<std::int64_t>(),
    list<bool>(),
    list<std::int32_t>(),
    list<std::uint32_t>(),
    list<double>(),
    list<unsigned char>(),
    list<std::uint64_t>(),
    list<std::int64_t>(),
    {kInfoDiscardFilterListTypeName, &CInfoDiscardFilterList::Create},
};

}  // namespace

void RegisterSerializableClasses() {
    // std::atexit handlers run in the reverse of the order they were registered, so handlers
    // registered after this one run before the factory is released.
    std::atexit(&ReleaseGlobalFactory);
    CMivoFactory* factory = GetGlobalFactory();
    // The table has 23 entries and the room for all of them is reserved up front.
    factory->Reserve(std::size(kRegistrations));
    for (const Registration& registration : kRegistrations) {
        factory->Register(registration.name, registration.creator);
    }
}

}  // namespace qx
