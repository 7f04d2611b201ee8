#include "support/output/json_relay.h"

#include <charconv>
#include <iostream>
#include <map>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/output/result_printer.h"

namespace qx {

namespace {

using Json = nlohmann::json;

constexpr std::size_t kIndentStep = 2;
// Printed text is handed to the stream in pieces of about this size.
constexpr std::size_t kFlushSize = 64 * 1024;

// First pass: accepts every event the parser delivers, bounds the nesting and notes whether
// the whole value is empty. Errors leave as the exceptions parse would throw.
class TextChecker {
  public:
    explicit TextChecker(std::size_t maxDepth) : m_maxDepth(maxDepth) {}

    bool null() {
        m_firstIsNull = m_events == 0;
        return count();
    }
    bool boolean(bool) { return count(); }
    bool number_integer(Json::number_integer_t) { return count(); }
    bool number_unsigned(Json::number_unsigned_t) { return count(); }
    bool number_float(Json::number_float_t, const Json::string_t&) { return count(); }
    bool string(Json::string_t&) { return count(); }
    bool binary(Json::binary_t&) { return count(); }
    bool key(Json::string_t&) { return count(); }
    bool start_object(std::size_t) { return open(); }
    bool start_array(std::size_t) { return open(); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    template <class Exception>
    bool parse_error(std::size_t, const std::string&, const Exception& error) {
        throw error;
    }

    // null alone, or a container opened and closed at once.
    bool emptyValue() const { return m_events == 1 ? m_firstIsNull : m_events == 2; }

  private:
    bool count() {
        ++m_events;
        return true;
    }
    bool open() {
        if (m_depth >= m_maxDepth) {
            throw Json::parse_error::create(
                101, 0, "nested deeper than " + std::to_string(m_maxDepth), nullptr);
        }
        ++m_depth;
        return count();
    }
    bool close() {
        --m_depth;
        return count();
    }

    std::size_t m_maxDepth;
    std::size_t m_depth = 0;
    std::size_t m_events = 0;
    bool m_firstIsNull = false;
};

// Second pass over a checked text. Arrays reached through arrays from the top write straight
// into the output; an object keeps its members' printed text, sorted by key, until it closes;
// an array under an object writes into a buffer that becomes its member's text.
class Reprinter {
  public:
    explicit Reprinter(std::ostream& out) : m_out(out) {}

    bool null() { return scalar("null"); }
    bool boolean(bool value) { return scalar(value ? "true" : "false"); }
    bool number_integer(Json::number_integer_t value) { return integer(value); }
    bool number_unsigned(Json::number_unsigned_t value) { return integer(value); }
    bool number_float(Json::number_float_t value, const Json::string_t&) {
        // The library's own float formatting, so the digits match whatever it prints.
        return scalar(dumpJson(Json(value), -1));
    }
    bool string(Json::string_t& value) {
        std::string& text = place();
        text += '"';
        appendEscaped(text, value);
        text += '"';
        return flushed();
    }
    bool binary(Json::binary_t&) { return false; }  // JSON text carries none

    bool key(Json::string_t& name) {
        m_frames.back().key = name;
        return true;
    }

    bool start_object(std::size_t) {
        Frame frame;
        frame.isObject = true;
        m_frames.push_back(std::move(frame));
        return true;
    }

    bool end_object() {
        Frame frame = std::move(m_frames.back());
        m_frames.pop_back();
        const std::size_t depth = m_frames.size();
        std::string& text = place();
        if (frame.members.empty()) {
            text += "{}";
            return flushed();
        }
        text += '{';
        bool first = true;
        for (auto& [name, value] : frame.members) {
            text += first ? "\n" : ",\n";
            first = false;
            text.append((depth + 1) * kIndentStep, ' ');
            text += '"';
            appendEscaped(text, name);
            text += "\": ";
            appendReleasing(text, value);
        }
        text += '\n';
        text.append(depth * kIndentStep, ' ');
        text += '}';
        return flushed();
    }

    bool start_array(std::size_t) {
        Frame frame;
        if (m_frames.empty()) {
            frame.sinkOwner = kOutput;
        } else if (m_frames.back().isObject) {
            frame.sinkOwner = m_frames.size();  // its own buffer
        } else {
            place();  // the separator before this element
            frame.sinkOwner = m_frames.back().sinkOwner;
        }
        m_frames.push_back(std::move(frame));
        sink(m_frames.back()) += '[';
        return true;
    }

    bool end_array() {
        const std::size_t depth = m_frames.size() - 1;
        Frame& frame = m_frames.back();
        std::string& text = sink(frame);
        if (frame.count == 0) {
            text += ']';
        } else {
            text += '\n';
            text.append(depth * kIndentStep, ' ');
            text += ']';
        }
        if (frame.sinkOwner == depth) {  // an array under an object: its text is the member's
            std::string buffer = std::move(frame.buffer);
            m_frames.pop_back();
            place() = std::move(buffer);
        } else {
            m_frames.pop_back();
        }
        return flushed();
    }

    template <class Exception>
    bool parse_error(std::size_t, const std::string&, const Exception& error) {
        throw error;  // not reached for a checked text
    }

    void finish() {
        m_out.write(m_output.data(), static_cast<std::streamsize>(m_output.size()));
        m_output.clear();
    }

  private:
    static constexpr std::size_t kOutput = static_cast<std::size_t>(-1);

    struct Frame {
        bool isObject = false;
        std::size_t count = 0;      // arrays: elements so far
        std::size_t sinkOwner = 0;  // arrays: frame whose buffer gets the text, or kOutput
        std::string buffer;         // an array under an object: its text so far
        std::map<std::string, std::string> members;  // objects: key -> printed value
        std::string key;                             // objects: key of the value being read
    };

    std::string& sink(const Frame& frame) {
        return frame.sinkOwner == kOutput ? m_output : m_frames[frame.sinkOwner].buffer;
    }

    // Where the next value's text goes; in an array, after the separator and indentation.
    // A repeated key replaces the earlier member's text, as parse keeps the last value.
    std::string& place() {
        if (m_frames.empty()) {
            return m_output;
        }
        Frame& parent = m_frames.back();
        if (parent.isObject) {
            std::string& text = parent.members[parent.key];
            text.clear();
            return text;
        }
        std::string& text = sink(parent);
        text += parent.count++ == 0 ? "\n" : ",\n";
        text.append(m_frames.size() * kIndentStep, ' ');
        return text;
    }

    // Appends a member's printed value and frees it. A top-level object passes its members
    // straight to the stream, so a large member is never held twice.
    void appendReleasing(std::string& text, std::string& value) {
        if (&text == &m_output) {
            finish();
            m_out.write(value.data(), static_cast<std::streamsize>(value.size()));
        } else {
            text += value;
        }
        std::string().swap(value);
    }

    bool scalar(const std::string& literal) {
        place() += literal;
        return flushed();
    }

    template <typename Integer>
    bool integer(Integer value) {
        char digits[24];
        const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
        place().append(digits, end);
        return flushed();
    }

    bool flushed() {
        if (m_output.size() >= kFlushSize) {
            finish();
        }
        return true;
    }

    // As the library escapes with ensure_ascii off: the checked text holds valid UTF-8 only,
    // so every byte from 0x20 up, 0x7F included, stays as it is.
    static void appendEscaped(std::string& out, const std::string& text) {
        static const char kHex[] = "0123456789abcdef";
        std::size_t start = 0;
        for (std::size_t i = 0; i < text.size(); ++i) {
            const auto byte = static_cast<unsigned char>(text[i]);
            if (byte >= 0x20 && byte != '"' && byte != '\\') {
                continue;
            }
            out.append(text, start, i - start);
            start = i + 1;
            switch (byte) {
                case '"':
                    out += "\\\"";
                    break;
                case '\\':
                    out += "\\\\";
                    break;
                case '\b':
                    out += "\\b";
                    break;
                case '\f':
                    out += "\\f";
                    break;
                case '\n':
                    out += "\\n";
                    break;
                case '\r':
                    out += "\\r";
                    break;
                case '\t':
                    out += "\\t";
                    break;
                default:
                    out += "\\u00";
                    out += kHex[byte >> 4];
                    out += kHex[byte & 0x0F];
                    break;
            }
        }
        out.append(text, start, std::string::npos);
    }

    std::ostream& m_out;
    std::string m_output;
    std::vector<Frame> m_frames;
};

}  // namespace

JsonText JsonText::check(std::string text, std::size_t maxDepth) {
    TextChecker checker(maxDepth);
    Json::sax_parse(text, &checker);
    JsonText checked;
    checked.m_emptyValue = checker.emptyValue();
    checked.m_text = std::move(text);
    return checked;
}

void writeJson(const JsonText& document, std::ostream& out) {
    Reprinter printer(out);
    Json::sax_parse(document.text(), &printer);
    printer.finish();
}

void printJson(const JsonText& document) {
    try {
        writeJson(document, std::cout);
        std::cout << std::endl;
    } catch (const std::exception&) {
        // Only memory exhaustion gets here: the text was checked when it was kept.
    }
}

}  // namespace qx
