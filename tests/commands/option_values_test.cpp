// Secret words taken off the command line: what the process list shows of them afterwards,
// the look-ups that must read what they read before, and the copies commands read.
#include "commands/option_values.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "commands/secret_words.h"
#include "support/text/options.h"

namespace qx {
namespace {

struct GrantsNothing : IWhitelist {
    bool isGranted(const std::string&, const std::string&) const override { return false; }
};

// The words live in one block, as main's argv does, so that a word overwritten with zeros
// shows as the kernel would show it in /proc/<pid>/cmdline.
class ArgumentBlock {
  public:
    explicit ArgumentBlock(const std::vector<std::string>& words) {
        for (const std::string& word : words) {
            m_block += word + '\0';
        }
        for (std::size_t at = 0; at < m_block.size(); at += std::strlen(&m_block[at]) + 1) {
            m_argv.push_back(&m_block[at]);
        }
        m_original = m_argv;
    }
    int argc() const { return static_cast<int>(m_argv.size()); }
    char** argv() { return m_argv.data(); }
    CommandContext context(const IWhitelist& whitelist) const {
        return CommandContext{m_argv.data(), m_argv.data() + m_argv.size(), whitelist};
    }
    // The bytes of word i where the process list reads them.
    std::string shown(std::size_t i, std::size_t length) const {
        return m_block.substr(static_cast<std::size_t>(m_original[i] - m_block.data()), length);
    }

  private:
    std::string m_block;
    std::vector<char*> m_argv;
    std::vector<char*> m_original;
};

// A secret option's value is taken wherever the option reader finds it (the word after the
// first occurrence, whatever it is), and so is the word after any later occurrence; every
// look-up, on any option, reads what it read before, so no command line changes what it runs
// or prints.
TEST(SecretWords, TakenWhereTheOptionReaderFindsThemAndLookUpsUnchanged) {
    const struct {
        std::vector<std::string> words;
        std::vector<std::size_t> taken;  // the words that become zeros
    } cases[] = {
        {{"tool", "--communications", "--connectivitytest", "--type", "libcurl", "--url",
          "http://u:pw@h/", "--file_traces"},
         {6}},
        {{"tool", "--vpn", "--login", "--user", "me", "--pass", "secret"}, {6}},
        // --user's value is the word --pass, and the password follows it
        {{"tool", "--vpn", "--login", "--user", "--pass", "secret"}, {5}},
        // --pass's value is the word --url, which is also where --url stands
        {{"tool", "--pass", "--url", "http://x/"}, {2, 3}},
        {{"tool", "--url", "first", "--url", "second"}, {2, 4}},
        {{"tool", "--pass", "--pass", "x"}, {2, 3}},
        {{"tool", "--help", "--url", "http://\xff/", "--pass"}, {3}},
        {{"tool", "--url", "--status"}, {2}},
        {{"tool", "--type", "service", "--url"}, {}},
        {{"tool", "--url", ""}, {2}},
        {{"tool", "--version"}, {}},
        // the spelling with "=" is refused by the option reader but on the process list all
        // the same: the whole word is taken, also as another option's value
        {{"tool", "--communications", "--internetstatus", "--url=http://u:pw@h/"}, {3}},
        {{"tool", "--vpn", "--login", "--user", "me", "--pass=secret"}, {5}},
        {{"tool", "--url=a", "--pass", "b", "--pass="}, {1, 3, 4}},
        {{"tool", "--user", "--url=x"}, {2}},
        {{"tool", "--url=x", "--status"}, {1}},
        {{"tool", "--urls=x", "--password=y", "-url=z", "--URL=w"}, {}},
    };
    const std::vector<std::string> options = {"--url",    "--pass", "--user",        "--type",
                                              "--status", "--help", "--file_traces", "--login"};
    const GrantsNothing whitelist;
    for (const auto& c : cases) {
        const std::string line = c.words[1] + " ... " + c.words.back();
        ArgumentBlock block(c.words);
        const CommandContext before = block.context(whitelist);
        std::vector<std::string> valuesBefore;
        for (const std::string& option : options) {
            valuesBefore.push_back(before.has(option) ? "present:" + before.valueText(option)
                                                      : "absent");
        }
        takeSecretWords(block.argc(), block.argv());
        const CommandContext after = block.context(whitelist);
        for (std::size_t i = 0; i < options.size(); ++i) {
            EXPECT_EQ(after.has(options[i]) ? "present:" + after.valueText(options[i]) : "absent",
                      valuesBefore[i])
                << line << ": " << options[i];
        }
        for (std::size_t i = 0; i < c.words.size(); ++i) {
            const bool taken = std::find(c.taken.begin(), c.taken.end(), i) != c.taken.end();
            EXPECT_EQ(block.shown(i, c.words[i].size()),
                      taken ? std::string(c.words[i].size(), '\0') : c.words[i])
                << line << ": word " << i;
        }
        // The copies the commands read are the values the option reader gives.
        for (const std::string option : {"--url", "--pass"}) {
            const SecretBytes* copy = takenSecretWord(after, option);
            ASSERT_EQ(copy != nullptr, after.value(option) != nullptr) << line << ": " << option;
            if (copy != nullptr) {
                EXPECT_EQ(copy->chars(), after.value(option));
                EXPECT_EQ(copy->size(), std::strlen(copy->chars()) + 1);
            }
        }
        EXPECT_EQ(takenSecretWord(after, "--user"), nullptr);
    }
    takeSecretWords(0, nullptr);
}

// What shortens a URL to "scheme://user:***@host" for the test.
std::string withoutPassword(const char* text) {
    std::string shown = text;
    const std::size_t colon = shown.find(':', shown.find("//"));
    const std::size_t at = shown.find('@');
    return colon < at && at != std::string::npos ? shown.replace(colon + 1, at - colon - 1, "***")
                                                 : shown;
}

// A command reads the copy main took: the text with its NUL, refused when it is not UTF-8; the
// process list then shows the URL's shown form where it fits in the word, zeros where not.
TEST(SecretWords, UrlReadFromTheCopyAndShownInItsWord) {
    const struct {
        std::string value;
        std::string wordAfter;  // the word up to its first zero
        bool taken;
        std::string printed;  // the refusal; empty when taken
    } cases[] = {
        {"s://u:secret@h", "s://u:***@h", true, ""},
        {"s://u:abc@h", "s://u:***@h", true, ""},  // same length: fits exactly
        {"s://u:ab@h", "", true, ""},              // one longer: zeros
        {"s://h/", "s://h/", true, ""},            // nothing to hide
        {"", "", true, ""},
        {"s://u:p\xff@h", "", false, "not text"},
    };
    const GrantsNothing whitelist;
    for (const auto& c : cases) {
        ArgumentBlock block({"tool", "--url", c.value, "--next"});
        takeSecretWords(block.argc(), block.argv());
        SecretBytes value;
        testing::internal::CaptureStdout();
        const bool taken = takeSecretText(block.context(whitelist), "--url", "missing", "not text",
                                          &withoutPassword, &value);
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
        EXPECT_EQ(block.shown(2, c.value.size()),
                  c.wordAfter + std::string(c.value.size() - c.wordAfter.size(), '\0'))
            << c.value;
        EXPECT_EQ(block.shown(3, 6), "--next");
    }
    takeSecretWords(0, nullptr);
}

// The password without its NUL; a missing value, or a word main never took, is refused as
// missing, so no command reads a secret from the command line itself.
TEST(SecretWords, PasswordReadFromTheCopyOnly) {
    const GrantsNothing whitelist;
    const struct {
        std::vector<std::string> words;
        bool take;
        std::string password;  // empty: refused
        std::string printed;
    } cases[] = {
        {{"tool", "--pass", "pw \xc3\xa9"}, true, "pw \xc3\xa9", ""},
        {{"tool", "--pass", "pw\xc3"}, true, "", "not text"},
        {{"tool", "--pass"}, true, "", "missing"},
        {{"tool", "--pass", "pw"}, false, "", "missing"},
    };
    for (const auto& c : cases) {
        ArgumentBlock block(c.words);
        takeSecretWords(c.take ? block.argc() : 0, c.take ? block.argv() : nullptr);
        SecretBytes value;
        testing::internal::CaptureStdout();
        const bool taken =
            takeSecretValue(block.context(whitelist), "--pass", "missing", "not text", &value);
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(taken, !c.password.empty()) << c.words.back();
        EXPECT_EQ(value.empty() ? "" : std::string(value.chars(), value.size()), c.password);
        EXPECT_EQ(printed.empty(), c.printed.empty()) << printed;
        EXPECT_NE(printed.find(c.printed), std::string::npos) << printed;
    }
    takeSecretWords(0, nullptr);
}

}  // namespace
}  // namespace qx
