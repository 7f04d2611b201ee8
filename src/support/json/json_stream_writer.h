// Writes a JSON document of objects, arrays and strings piece by piece, byte for byte as the
// JSON library prints the same document whole with indentation 2 and invalid UTF-8 replaced,
// so a document too large to hold prints in bounded memory. The caller gives object members
// in ascending byte order of their keys, as the library would print them.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace qx {

// An object member's key as the writer prints it (quoted, escaped, then ": "), made once for
// keys written again and again.
class JsonKey {
  public:
    explicit JsonKey(std::string_view name);
    std::string_view name() const { return m_name; }
    std::string_view printed() const { return m_printed; }
    // The printed key's first kPadded bytes, zeros after it: copied in one fixed step.
    static constexpr std::size_t kPadded = 48;
    const char* padded() const { return m_padded.data(); }

  private:
    std::string m_name;
    std::string m_printed;
    std::array<char, kPadded> m_padded{};
};

class JsonStreamWriter {
  public:
    // Text goes to out in chunks of about bufferSize bytes.
    explicit JsonStreamWriter(std::ostream& out, std::size_t bufferSize = 64 * 1024);
    ~JsonStreamWriter();
    JsonStreamWriter(const JsonStreamWriter&) = delete;
    JsonStreamWriter& operator=(const JsonStreamWriter&) = delete;

    // A container or string as the next array element, or as the value after key().
    void beginObject();
    void beginArray();
    void string(std::string_view text);
    // Closes the innermost open container.
    void end();
    // The next member's key, inside an object.
    void key(std::string_view name);
    // A whole member with a string value: key(name) then string(text), in one step.
    void member(std::string_view name, std::string_view text);
    void member(const JsonKey& key, std::string_view text);
    // The same, where `readable` bytes (at least the text's size) may be read from the text's
    // start on, as when the text is a piece of a longer line: short texts go faster.
    void member(const JsonKey& key, std::string_view text, std::size_t readable);

    // Hands the buffered text to the stream; false once the stream has failed.
    bool flush();
    bool failed() const { return m_out.fail(); }

    // The text as the library escapes it inside quotes (ensure_ascii off), for tests.
    static void appendEscaped(std::string& target, std::string_view text);

  private:
    // Room for n more bytes at the end of the buffer, flushing it (and growing it for a long
    // string) as needed.
    char* reserve(std::size_t n) {
        return m_size + n <= m_capacity ? m_data.get() + m_size : reserveSlow(n);
    }
    char* reserveSlow(std::size_t n);
    // A newline (after a comma) and the indentation of the level.
    void newline(bool comma, std::size_t level);
    // Before a value or key: the separator and indentation its position needs.
    void startItem();
    // For a member in an open object: room for `room` bytes besides the separator and
    // indentation, which it writes; returns where the member's text goes. Null when the
    // member must go the long way (after key(), outside an object, or deeply nested).
    char* startMember(std::size_t room);
    void putQuoted(std::string_view text);
    void flushIfFull() {
        if (m_size >= m_bufferSize) {
            flush();
        }
    }

    std::ostream& m_out;
    std::size_t m_bufferSize;
    std::size_t m_capacity;
    std::size_t m_size = 0;
    std::unique_ptr<char[]> m_data;
    struct OpenContainer {
        char closer;    // '}' or ']'
        bool hasItems;  // an item was written into it
    };
    std::vector<OpenContainer> m_open;
    bool m_afterKey = false;
};

}  // namespace qx
