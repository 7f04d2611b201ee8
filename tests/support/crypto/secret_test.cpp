#include "support/crypto/secret.h"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <utility>

namespace qx {
namespace {

static_assert(!std::is_copy_constructible_v<SecretBytes> && !std::is_copy_assignable_v<SecretBytes>,
              "a key has exactly one owner");

// A move hands the one copy over and leaves nothing behind in the source.
TEST(SecretBytes, OneOwnerAtATime) {
    SecretBytes key("0123456789abcdef", 16);
    const unsigned char* storage = key.data();
    SecretBytes moved(std::move(key));
    EXPECT_TRUE(key.empty());  // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(moved.data(), storage);
    EXPECT_EQ(std::string(moved.chars(), moved.size()), "0123456789abcdef");

    SecretBytes other("xy", 2);
    other = std::move(moved);
    EXPECT_TRUE(moved.empty());  // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(std::string(other.chars(), other.size()), "0123456789abcdef");
    other.clear();
    EXPECT_TRUE(other.empty());
}

TEST(SecretBytes, WipeHelpersZeroTheBytes) {
    unsigned char buffer[4] = {1, 2, 3, 4};
    wipeMemory(buffer, sizeof buffer);
    EXPECT_EQ(buffer[0] | buffer[1] | buffer[2] | buffer[3], 0);
    std::string text = "secret";  // short: kept inside the string object, still readable after
    const char* storage = text.data();
    wipeString(text);
    EXPECT_TRUE(text.empty());
    EXPECT_EQ(std::string(storage, 6), std::string(6, '\0'));
}

}  // namespace
}  // namespace qx
