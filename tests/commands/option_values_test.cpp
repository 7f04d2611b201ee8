// Taking a secret text off the command line: the copy the command reads, and what the
// process list shows of its word afterwards.
#include "commands/option_values.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace qx {
namespace {

struct GrantsNothing : IWhitelist {
    bool isGranted(const std::string&, const std::string&) const override { return false; }
};

// What the shown form of "scheme://user:password@host" is, for the test: the password
// replaced, the rest kept.
std::string withoutPassword(const char* text) {
    std::string shown = text;
    const std::size_t colon = shown.find(':', shown.find("//"));
    const std::size_t at = shown.find('@');
    return colon < at && at != std::string::npos ? shown.replace(colon + 1, at - colon - 1, "***")
                                                 : shown;
}

// The command line's words live in one block, as main's argv does, so that a word overwritten
// with zeros shows as the kernel would show it.
TEST(TakeSecretText, CopyAndTheWordLeftBehind) {
    const struct {
        std::string value;
        std::string wordAfter;  // the word up to its first zero
        bool taken;
        std::string printed;  // the refusal; empty when taken
    } cases[] = {
        {"s://u:secret@h", "s://u:***@h", true, ""},
        {"s://u:abc@h", "s://u:***@h", true, ""},  // same length: fits exactly
        {"s://u:ab@h", "", true, ""},              // one longer: wiped whole
        {"s://h/", "s://h/", true, ""},            // nothing to hide
        {"", "", true, ""},
        {"s://u:p\xff@h", "", false, "not text"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> texts = {"tool", "--url", c.value, "--next"};
        std::string block;
        for (const std::string& text : texts) {
            block += text + '\0';
        }
        std::vector<const char*> words;
        for (std::size_t at = 0; at < block.size(); at += std::strlen(&block[at]) + 1) {
            words.push_back(&block[at]);
        }
        const GrantsNothing whitelist;
        const CommandContext context{words.data(), words.data() + words.size(), whitelist};
        SecretBytes value;
        testing::internal::CaptureStdout();
        const bool taken =
            takeSecretText(context, "--url", "missing", "not text", &withoutPassword, &value);
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(taken, c.taken) << c.value;
        EXPECT_EQ(printed.empty(), c.printed.empty()) << printed;
        EXPECT_NE(printed.find(c.printed), std::string::npos) << printed;
        if (taken) {
            EXPECT_EQ(value.size(), c.value.size() + 1);
            EXPECT_STREQ(value.chars(), c.value.c_str());
        } else {
            EXPECT_TRUE(value.empty());
        }
        EXPECT_EQ(words[2], c.wordAfter) << c.value;
        // The rest of the word is zeros, and the next word is untouched.
        EXPECT_EQ(block.substr(words[2] - block.data() + c.wordAfter.size(),
                               c.value.size() - c.wordAfter.size()),
                  std::string(c.value.size() - c.wordAfter.size(), '\0'));
        EXPECT_STREQ(words[3], "--next");
    }
    // No value: refused, nothing taken.
    const char* const alone[] = {"tool", "--url"};
    const GrantsNothing whitelist;
    SecretBytes value;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(takeSecretText(CommandContext{alone, alone + 2, whitelist}, "--url", "missing",
                                "not text", &withoutPassword, &value));
    EXPECT_NE(testing::internal::GetCapturedStdout().find("missing"), std::string::npos);
}

}  // namespace
}  // namespace qx
