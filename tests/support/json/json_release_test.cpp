#include "support/json/json_release.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>

#include "support/json/json_parse.h"

// The test program's allocator, counting what is allocated while a count is on. Every form
// that pairs with the plain delete goes through malloc and free, so the sanitizers see matching
// pairs; the aligned forms stay the runtime's.
namespace {

bool g_countAllocations = false;
long g_allocations = 0;

void* countedAllocation(std::size_t size) noexcept {
    if (g_countAllocations) {
        ++g_allocations;
    }
    return std::malloc(size != 0 ? size : 1);
}

void* countedAllocationOrThrow(std::size_t size) {
    void* memory = countedAllocation(size);
    if (memory == nullptr) {
        throw std::bad_alloc();
    }
    return memory;
}

}  // namespace

void* operator new(std::size_t size) { return countedAllocationOrThrow(size); }
void* operator new[](std::size_t size) { return countedAllocationOrThrow(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return countedAllocation(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return countedAllocation(size);
}
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { std::free(memory); }

namespace qx {
namespace {

// Objects and arrays nested in each other, each level holding several of both, as an agent's
// answer does: the library's own destructor moves the children of either kind to a work stack
// it allocates.
std::string nestedText(int depth) {
    if (depth == 0) {
        return R"({"leaf": "text", "n": 1, "list": [true, null, 2.5]})";
    }
    const std::string inner = nestedText(depth - 1);
    return R"({"a": )" + inner + R"(, "b": [)" + inner + ", " + inner + R"(], "c": {"d": )" +
           inner + "}}";
}

TEST(JsonRelease, NestedObjectsAndArraysAreReleasedWithoutAllocating) {
    for (const std::string& text :
         {nestedText(6), "[" + nestedText(5) + ", [" + nestedText(4) + "]]"}) {
        nlohmann::json document = parseJsonLimited(text, JsonTail::kRefused);
        ASSERT_GT(document.dump().size(), 50000u);
        g_allocations = 0;
        g_countAllocations = true;
        releaseJson(document);
        g_countAllocations = false;
        EXPECT_EQ(g_allocations, 0) << text.substr(0, 40);
        EXPECT_TRUE(document.is_null());
    }
    // The count sees what the library's destructor allocates.
    {
        nlohmann::json document = parseJsonLimited(nestedText(2), JsonTail::kRefused);
        g_allocations = 0;
        g_countAllocations = true;
        document = nullptr;
        g_countAllocations = false;
        EXPECT_GT(g_allocations, 0);
    }
}

}  // namespace
}  // namespace qx
