#include "commands/secret_words.h"

#include <cstring>
#include <vector>

namespace qx {

namespace {

constexpr const char* kSecretOptions[] = {"--url", "--pass"};

struct TakenWord {
    const char* option;  // the secret option it follows
    SecretBytes copy;    // the word and its NUL
    char* original;      // where the word stands in the process's argument block
    std::size_t length;
};

std::vector<TakenWord>& takenWords() {
    static std::vector<TakenWord> words;
    return words;
}

const char* secretOptionNamed(const char* word) {
    for (const char* option : kSecretOptions) {
        if (word != nullptr && std::strcmp(word, option) == 0) {
            return option;
        }
    }
    return nullptr;
}

// The secret option a word of the form --url=... or --pass=... would carry, or null. The option
// reader refuses that spelling, but the value is on the process list all the same.
const char* secretOptionJoined(const char* word) {
    for (const char* option : kSecretOptions) {
        const std::size_t length = std::strlen(option);
        if (word != nullptr && std::strncmp(word, option, length) == 0 && word[length] == '=') {
            return option;
        }
    }
    return nullptr;
}

}  // namespace

void takeSecretWords(int argc, char** argv) {
    std::vector<TakenWord>& words = takenWords();
    words.clear();
    if (argc <= 0 || argv == nullptr) {
        return;
    }
    // Sized once: a taken copy never moves while argv points at it.
    words.reserve(static_cast<std::size_t>(argc));
    for (int i = 1; i < argc; ++i) {
        // The word after every occurrence: the option reader's value is the first one's, and a
        // second --pass or --url is a secret all the same. An option word taken as the value
        // of another (--pass --url ...) is a copy by now, and compares as the word did.
        char*& slot = argv[i];
        const char* option = secretOptionNamed(argv[i - 1]);
        if (option == nullptr) {
            option = secretOptionJoined(slot);
        }
        if (option == nullptr || slot == nullptr) {
            continue;
        }
        const std::size_t length = std::strlen(slot);
        SecretBytes copy(length + 1);  // zero-filled: the NUL is there
        std::memcpy(copy.data(), slot, length);
        wipeMemory(slot, length);
        words.push_back(TakenWord{option, std::move(copy), slot, length});
        slot = reinterpret_cast<char*>(words.back().copy.data());
    }
}

const SecretBytes* takenSecretWord(const CommandContext& context, const std::string& option) {
    const char* value = context.value(option);
    for (const TakenWord& word : takenWords()) {
        if (value != nullptr && value == word.copy.chars() && option == word.option) {
            return &word.copy;
        }
    }
    return nullptr;
}

void showInSecretWord(const SecretBytes& taken, const std::string& text) {
    for (TakenWord& word : takenWords()) {
        if (&word.copy == &taken) {
            const std::size_t kept = text.size() <= word.length ? text.size() : 0;
            std::memcpy(word.original, text.data(), kept);
            wipeMemory(word.original + kept, word.length - kept);
        }
    }
}

}  // namespace qx
