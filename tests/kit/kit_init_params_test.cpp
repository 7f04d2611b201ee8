/*
 * Checks how the initialisation request is assembled, without loading any library.
 * buildKitInitParameters turns KitInitSettings and a token into a JSON object, and
 * serializeKitInitParameters produces that object's text with the token held in SecretBytes; the
 * tests compare the two. The caller token from buildCallerToken is deciphered here with OpenSSL
 * directly. The default log name and joinList are checked on fixed inputs.
 */
#include "kit/kit_init_params.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <string>
#include <vector>

#include "kit/kit_text.h"

namespace qx {
namespace {

// With default settings both area maps are empty, so neither member is written, yet SECRET still
// carries the given token.
TEST(KitInitParameters, AreaMembersOnlyForNonEmptyMaps) {
    KitInitSettings settings;
    nlohmann::json params = buildKitInitParameters(settings, "token");
    EXPECT_FALSE(params.contains("TRACING_AREAS"));
    EXPECT_FALSE(params.contains("TRACING_EXCLUDED_AREAS"));
    EXPECT_EQ(params["SECRET"], "token");

    settings.excludedAreas = {{"A", 6}};
    params = buildKitInitParameters(settings, "token");
    EXPECT_FALSE(params.contains("TRACING_AREAS"));
    ASSERT_TRUE(params["TRACING_EXCLUDED_AREAS"]["A"].is_number_unsigned());
    // dump shows the level serialised as a bare unsigned 6.
    EXPECT_EQ(params["TRACING_EXCLUDED_AREAS"].dump(), R"({"A":6})");
}

// External and internal tracing are kept only when file or console tracing is on; with neither,
// both are forced off whatever was asked.
TEST(KitInitParameters, ExternalAndInternalTracingNeedAnOutput) {
    struct Case {
        bool file, console, external, internal;
        bool expectExternal, expectInternal;
    };
    // Rows: file tracing on keeps both flags, console tracing on keeps external, and neither drops
    // both.
    const Case cases[] = {
        {true, false, true, true, true, true},
        {false, true, true, false, true, false},
        {false, false, true, true, false, false},
    };
    for (const Case& c : cases) {
        KitInitSettings settings;
        settings.fileTracing = c.file;
        settings.consoleTracing = c.console;
        settings.externalTracing = c.external;
        settings.internalTracing = c.internal;
        const nlohmann::json params = buildKitInitParameters(settings, "");
        EXPECT_EQ(params["ACTIVATE_FILE_TRACING"], c.file);
        EXPECT_EQ(params["ACTIVATE_CONSOLE_TRACING"], c.console);
        EXPECT_EQ(params["ACTIVATE_EXTERNAL_TRACING"], c.expectExternal);
        EXPECT_EQ(params["ACTIVATE_INTERNAL_TRACING"], c.expectInternal);
    }
}

// The text DoInitialize receives is the object's own serialisation, with the token spliced in
// wherever "SECRET" sorts among the members, and a terminating NUL.
TEST(KitInitParameters, SerialisedTextCarriesTheToken) {
    const std::string token = "c2VjcmV0LXRva2VuLXRleHQ=";
    const SecretBytes tokenBytes(token.data(), token.size());
    KitInitSettings settings;
    settings.logPath = "/var/log/\xE9.log";  // not UTF-8: replaced, not refused
    // The second pass adds an excluded area named SECRET, so the splice must choose the top-level
    // member and not the nested key of the same name.
    for (const TraceAreaMap& areas : {TraceAreaMap{}, TraceAreaMap{{"SECRET", 6}, {"Z", 1}}}) {
        settings.excludedAreas = areas;
        const SecretBytes text = serializeKitInitParameters(settings, tokenBytes);
        ASSERT_FALSE(text.empty());
        // The text ends with a NUL, so chars() reads as a C string.
        EXPECT_EQ(text.data()[text.size() - 1], '\0');
        // Compared against dump at indent 4 with invalid UTF-8 replaced, so the non-UTF-8 log path
        // must come out the same way in both.
        EXPECT_EQ(std::string(text.chars()),
                  buildKitInitParameters(settings, token)
                      .dump(4, ' ', false, nlohmann::json::error_handler_t::replace));
    }
}

// Worked example: tm_mon 2 becomes 03, and the stamp reads 2024, then day 07 before month 03, then
// 09, 05 and 01 for the time, followed at once by the second argument 42. The two texts then
// follow, each after an underscore.
TEST(KitDefaultLogName, PutsTheDayBeforeTheMonth) {
    std::tm when{};
    when.tm_year = 2024 - 1900;
    when.tm_mon = 2;  // March
    when.tm_mday = 7;
    when.tm_hour = 9;
    when.tm_min = 5;
    when.tm_sec = 1;
    EXPECT_EQ(formatDefaultKitLogName(when, 42, "h", "alice"),
              "./VQ_GUI_2024070309050142_h_alice.log");
    // Empty texts keep both underscores, giving "__" before .log.
    EXPECT_EQ(formatDefaultKitLogName(when, 42, "", ""), "./VQ_GUI_2024070309050142__.log");
}

// With USER unset, the name's last part comes from USERNAME.
TEST(KitDefaultLogName, FallsBackToUsernameWhenUserIsUnset) {
    unsetenv("USER");
    setenv("USERNAME", "bob", 1);
    const std::string name = defaultKitLogName();
    EXPECT_EQ(name.rfind("./VQ_GUI_", 0), 0u);
    EXPECT_NE(name.find("_bob.log"), std::string::npos) << name;
}

// Deciphers the token with OpenSSL, independently of the tool's own cipher.
std::string decipherToken(const std::string& token, const char* key) {
    // Base64 of n characters decodes to fewer than n bytes, so raw is large enough.
    std::vector<unsigned char> raw(token.size());
    const int decoded =
        EVP_DecodeBlock(raw.data(), reinterpret_cast<const unsigned char*>(token.data()),
                        static_cast<int>(token.size()));
    if (decoded < 0) {
        return "<bad base64>";
    }
    // EVP_DecodeBlock counts padding as output bytes, so each trailing '=' is taken off. For
    // example, 24 characters decode to 18 bytes, and removing 2 leaves the 16-byte block.
    int length = decoded;
    for (std::size_t i = token.size(); i > 0 && token[i - 1] == '='; --i) {
        --length;
    }
    // One spare block of room, because EVP_DecryptUpdate may write up to the input length plus one
    // block.
    std::vector<unsigned char> plain(static_cast<std::size_t>(length) + 16);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int written = 0;
    int total = 0;
    // AES-256 in ECB mode, with the 32-character key used as 32 raw bytes and no IV.
    EVP_DecryptInit_ex(ctx, EVP_aes_256_ecb(), nullptr, reinterpret_cast<const unsigned char*>(key),
                       nullptr);
    // No padding is stripped, so the plaintext keeps the trailing zero bytes the test compares.
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    EVP_DecryptUpdate(ctx, plain.data(), &written, raw.data(), length);
    total = written;
    EVP_DecryptFinal_ex(ctx, plain.data() + total, &written);
    total += written;
    EVP_CIPHER_CTX_free(ctx);
    return std::string(reinterpret_cast<const char*>(plain.data()),
                       static_cast<std::size_t>(total));
}

// Uses the size rather than the NUL, so any embedded zero bytes are kept.
std::string tokenText(const SecretBytes& token) { return std::string(token.chars(), token.size()); }

// The token is the Unix time in decimal, zero-padded to one 16-byte block, enciphered under the
// key and then Base64-encoded.
TEST(KitCallerToken, IsTheZeroPaddedTimeUnderTheKey) {
    const char* key = "00112233445566778899aabbccddeeff";
    const std::string token = tokenText(buildCallerToken(key, 1700000000));
    EXPECT_EQ(token.size(), 24u);  // one block in Base64
    EXPECT_EQ(decipherToken(token, key), std::string("1700000000\0\0\0\0\0\0", 16));
    // Under any other key the block deciphers to something else.
    EXPECT_NE(decipherToken(token, "0123456789abcdef0123456789abcdef").substr(0, 10), "1700000000");
    // A time past 2038 is sent as the signed 32-bit number it wraps to.
    EXPECT_EQ(decipherToken(tokenText(buildCallerToken(key, 4294967295LL)), key).substr(0, 2),
              std::string("-1"));
}

// joinList puts a bar only between items: an empty list gives an empty string, and two empty items
// give a single bar.
TEST(KitText, JoinListSeparatesWithBars) {
    EXPECT_EQ(joinList({"a", "b", "c"}), "a|b|c");
    EXPECT_EQ(joinList({"a"}), "a");
    EXPECT_EQ(joinList({}), "");
    EXPECT_EQ(joinList({"", ""}), "|");
    EXPECT_EQ(urlFilteringCommand(), "CMD_URL_FILTERING");
}

}  // namespace
}  // namespace qx
