#include "support/json/json_parse.h"

#include <utility>
#include <vector>

#include "support/json/json_release.h"

namespace qx {

namespace {

using Json = nlohmann::json;

// Builds the document from the parser's events, as the library's own builder does, and refuses
// nesting past the limit when a container opens. Every event costs a constant amount of work:
// the library's parse with a callback goes back over the parent container at the end of every
// object in some releases, so an array of n objects cost n squared.
class LimitedBuilder {
  public:
    LimitedBuilder(Json& root, int maxDepth) : m_root(root), m_maxDepth(maxDepth) {}

    bool null() { return put(nullptr); }
    bool boolean(bool value) { return put(value); }
    bool number_integer(Json::number_integer_t value) { return put(value); }
    bool number_unsigned(Json::number_unsigned_t value) { return put(value); }
    bool number_float(Json::number_float_t value, const Json::string_t&) { return put(value); }
    bool string(Json::string_t& value) { return put(std::move(value)); }
    bool binary(Json::binary_t& value) { return put(Json::binary(std::move(value))); }

    bool key(Json::string_t& name) {
        // A repeated key replaces the earlier value, as the library's parse does.
        Json& member = (*m_open.back())[name];
        member = nullptr;
        m_member = &member;
        return true;
    }

    bool start_object(std::size_t) { return open(Json::value_t::object); }
    bool start_array(std::size_t) { return open(Json::value_t::array); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    template <class Exception>
    bool parse_error(std::size_t, const std::string&, const Exception& error) {
        throw error;
    }

  private:
    // Where the next value goes: the root, the member named last, or a new array element.
    Json& slot() {
        if (m_open.empty()) {
            return m_root;
        }
        Json& parent = *m_open.back();
        if (parent.is_array()) {
            parent.get_ref<Json::array_t&>().emplace_back();
            return parent.get_ref<Json::array_t&>().back();
        }
        return *m_member;
    }

    template <typename Value>
    bool put(Value&& value) {
        slot() = std::forward<Value>(value);
        return true;
    }

    bool open(Json::value_t kind) {
        if (m_open.size() >= static_cast<std::size_t>(m_maxDepth)) {
            throw Json::parse_error::create(
                101, 0, "value nested deeper than " + std::to_string(m_maxDepth), nullptr);
        }
        Json& container = slot();
        container = Json(kind);
        m_open.push_back(&container);
        return true;
    }

    bool close() {
        m_open.pop_back();
        return true;
    }

    Json& m_root;
    int m_maxDepth;
    // The containers being filled, outermost first. Pointers stay valid: a container's
    // elements move only when it grows, and only the innermost one grows.
    std::vector<Json*> m_open;
    Json* m_member = nullptr;
};

}  // namespace

nlohmann::json parseJsonLimited(const std::string& text, JsonTail tail, int maxDepth) {
    Json document;
    LimitedBuilder builder(document, maxDepth);
    // Not strict: the parse ends after the first value without looking at what follows.
    const bool strict = tail == JsonTail::kRefused;
    try {
        Json::sax_parse(text, &builder, Json::input_format_t::json, strict);
    } catch (...) {
        // Memory run out while building a large document must stay an exception the caller
        // can catch: destroying the part built so far would allocate.
        releaseJson(document);
        throw;
    }
    return document;
}

}  // namespace qx
