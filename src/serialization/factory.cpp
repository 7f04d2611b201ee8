/*
 * Keeps a table from the hash of a wide type name to a creator function, and a process-wide
 * instance of it that is made lazily and destroyed on request. Register and FindCreator both go
 * through hashTypeName, so a lookup matches any name that hashes like a registered one.
 */
#include "serialization/factory.h"

namespace qx {

namespace {

CMivoFactory* globalFactory = nullptr;

}  // namespace

std::uint64_t hashTypeName(const wchar_t* name) {
    // Start value 5381, then hash*33 + unit for each unit; "A" (65) gives 5381*33 + 65 = 177638.
    std::uint64_t hash = 5381;
    if (name == nullptr) {
        return hash;
    }
    for (; *name != L'\0'; ++name) {
        // Widening through int32 sign-extends a unit with its top bit set, so it adds a wrapped
        // 64-bit value.
        const auto unit = static_cast<std::int64_t>(static_cast<std::int32_t>(*name));
        hash = hash * 33 + static_cast<std::uint64_t>(unit);
    }
    return hash;
}

void CMivoFactory::Register(const wchar_t* name, CreatorFunction creator) {
    const std::uint64_t hash = hashTypeName(name);
    // A linear scan means a second registration of a hash replaces the creator in place and keeps
    // its position.
    for (auto& entry : entries_) {
        if (entry.first == hash) {
            entry.second = creator;
            return;
        }
    }
    entries_.emplace_back(hash, creator);
}

CreatorFunction CMivoFactory::FindCreator(const wchar_t* name) {
    const std::uint64_t hash = hashTypeName(name);
    for (const auto& entry : entries_) {
        if (entry.first == hash) {
            return entry.second;
        }
    }
    return nullptr;
}

CMivoFactory* GetGlobalFactory() {
    // The first call makes the instance, and later calls return the same one until
    // ReleaseGlobalFactory resets it to null.
    if (globalFactory == nullptr) {
        globalFactory = new CMivoFactory();
    }
    return globalFactory;
}

void ReleaseGlobalFactory() {
    delete globalFactory;
    globalFactory = nullptr;
}

}  // namespace qx
