#include "support/json/json_bounded_dump.h"

#include <memory>

namespace qx {

namespace {

struct BeyondBound {};

// The library's string output, refusing to grow past the bound.
class BoundedText : public nlohmann::detail::output_adapter_protocol<char> {
  public:
    BoundedText(std::string& text, std::size_t maxBytes) : m_text(text), m_maxBytes(maxBytes) {}

    void write_character(char c) override { write_characters(&c, 1); }

    void write_characters(const char* s, std::size_t length) override {
        if (length > m_maxBytes - m_text.size()) {
            throw BeyondBound();
        }
        m_text.append(s, length);
    }

  private:
    std::string& m_text;
    std::size_t m_maxBytes;
};

}  // namespace

bool dumpJsonWithin(const nlohmann::json& document, int indent,
                    nlohmann::json::error_handler_t errors, std::size_t maxBytes, std::string& text,
                    std::string_view ending) {
    text.clear();
    try {
        const auto output = std::make_shared<BoundedText>(text, maxBytes);
        // As dump(indent) does it: a negative indentation is the compact form.
        nlohmann::detail::serializer<nlohmann::json> serializer(output, ' ', errors);
        serializer.dump(document, indent >= 0, false,
                        indent >= 0 ? static_cast<unsigned int>(indent) : 0u);
        // Through the bound too: appended afterwards, it could cost a copy of the whole text.
        if (!ending.empty()) {
            output->write_characters(ending.data(), ending.size());
        }
    } catch (const BeyondBound&) {
        std::string().swap(text);
        return false;
    } catch (...) {
        std::string().swap(text);
        throw;
    }
    return true;
}

}  // namespace qx
