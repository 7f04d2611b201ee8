#include "commands/secret_words.h"

#include <array>
#include <cstring>

#include "support/text/options.h"

namespace qx {

namespace {

constexpr const char* kSecretOptions[] = {"--url", "--pass"};
constexpr std::size_t kSecretOptionCount = sizeof kSecretOptions / sizeof kSecretOptions[0];

struct TakenWord {
    SecretBytes copy;          // the word and its NUL; empty when nothing was taken
    char* original = nullptr;  // where the word stands in the process's argument block
    std::size_t length = 0;
};

std::array<TakenWord, kSecretOptionCount>& takenWords() {
    static std::array<TakenWord, kSecretOptionCount> words;
    return words;
}

}  // namespace

void takeSecretWords(int argc, char** argv) {
    std::array<TakenWord, kSecretOptionCount>& words = takenWords();
    for (TakenWord& word : words) {
        word = TakenWord{};
    }
    if (argc <= 0 || argv == nullptr) {
        return;
    }
    const char* const* begin = argv;
    const char* const* end = argv + argc;
    for (std::size_t i = 0; i < kSecretOptionCount; ++i) {
        // The option reader's own search, so that the word taken is the value commands read.
        const char* const* option = findOption(begin, end, kSecretOptions[i]);
        if (option == end || option + 1 == end || option[1] == nullptr) {
            continue;
        }
        char*& slot = argv[option + 1 - begin];
        TakenWord& word = words[i];
        word.original = slot;
        word.length = std::strlen(slot);
        word.copy = SecretBytes(word.length + 1);  // zero-filled: the NUL is there
        std::memcpy(word.copy.data(), slot, word.length);
        wipeMemory(slot, word.length);
        slot = reinterpret_cast<char*>(word.copy.data());
    }
}

const SecretBytes* takenSecretWord(const CommandContext& context, const std::string& option) {
    const char* value = context.value(option);
    for (std::size_t i = 0; i < kSecretOptionCount; ++i) {
        const SecretBytes& copy = takenWords()[i].copy;
        if (value != nullptr && option == kSecretOptions[i] && value == copy.chars()) {
            return &copy;
        }
    }
    return nullptr;
}

void showInSecretWord(const SecretBytes& taken, const std::string& text) {
    for (TakenWord& word : takenWords()) {
        if (&word.copy == &taken && !taken.empty()) {
            const std::size_t kept = text.size() <= word.length ? text.size() : 0;
            std::memcpy(word.original, text.data(), kept);
            wipeMemory(word.original + kept, word.length - kept);
        }
    }
}

}  // namespace qx
