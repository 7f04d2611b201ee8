#include "support/crypto/base64.h"

#include <gtest/gtest.h>

#include <string>

namespace qx {
namespace {

std::string encodeText(const std::string& text) {
    return base64Encode(reinterpret_cast<const unsigned char*>(text.data()),
                        static_cast<std::uint32_t>(text.size()));
}

TEST(Base64Test, AlphabetIsTheStandardOne) {
    EXPECT_EQ("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/",
              std::string(base64AlphabetText));
}

// RFC 4648 section 10, through both encoders and back.
TEST(Base64Test, Rfc4648Vectors) {
    const std::pair<std::string, std::string> vectors[] = {{"", ""},
                                                           {"f", "Zg=="},
                                                           {"fo", "Zm8="},
                                                           {"foo", "Zm9v"},
                                                           {"foob", "Zm9vYg=="},
                                                           {"fooba", "Zm9vYmE="},
                                                           {"foobar", "Zm9vYmFy"}};
    for (const auto& [plain, encoded] : vectors) {
        SCOPED_TRACE(plain);
        const auto* bytes = reinterpret_cast<const unsigned char*>(plain.data());
        const auto length = static_cast<std::uint32_t>(plain.size());
        EXPECT_EQ(encoded, base64Encode(bytes, length));
        EXPECT_EQ(encoded, encodeBase64(bytes, length));
        EXPECT_EQ(plain, decodeBase64(encoded));
    }
}

TEST(Base64Test, AllByteValuesRoundTrip) {
    std::string all;
    for (int i = 0; i < 256; ++i) {
        all += static_cast<char>(i);
    }
    for (std::size_t length = 0; length <= all.size(); length += 37) {
        const std::string part = all.substr(all.size() - length);
        EXPECT_EQ(part, decodeBase64(encodeText(part))) << length;
    }
    EXPECT_EQ("/w==", encodeText("\xff"));
    EXPECT_EQ("+/+/", encodeText("\xfb\xff\xbf"));
}

TEST(Base64Test, DecodingStopsAtPaddingOrForeignCharacter) {
    const std::pair<std::string, std::string> cases[] = {
        {"Zm9vYg", "foob"},                   // padding left out
        {"Zm9vY", "foo"},                     // a single left-over character gives nothing
        {"Zm9v YmFy", "foo"},                 // blank
        {"Zm9v\nYmFy", "foo"},                // line break
        {"Zg==Zm9v", "f"},                    // data after the padding is ignored
        {"Zm9v\x80YmFy", "foo"},              // bytes of 0x80 and above end the text like any other
        {"\xff\xfe", ""},        {"-_", ""},  // URL-safe characters are not in the alphabet
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(expected, decodeBase64(text)) << text;
    }
}

}  // namespace
}  // namespace qx
