#include "support/json/json_stream_writer.h"

#include <array>

#include "support/text/utf8.h"

namespace qx {

namespace {

constexpr std::size_t kIndent = 2;

// What each ASCII byte becomes inside a string: 0 copies it, a letter is the short escape
// after "\", 'u' the \u00xx form (lower-case hex, as the library writes it).
constexpr std::array<char, 128> makeEscapes() {
    std::array<char, 128> escapes{};
    for (int c = 0; c < 0x20; ++c) {
        escapes[c] = 'u';
    }
    escapes['\b'] = 'b';
    escapes['\t'] = 't';
    escapes['\n'] = 'n';
    escapes['\f'] = 'f';
    escapes['\r'] = 'r';
    escapes['"'] = '"';
    escapes['\\'] = '\\';
    return escapes;
}

constexpr std::array<char, 128> kEscapes = makeEscapes();

}  // namespace

JsonStreamWriter::JsonStreamWriter(std::ostream& out, std::size_t bufferSize)
    : m_out(out), m_bufferSize(bufferSize) {
    m_buffer.reserve(bufferSize + 256);
}

JsonStreamWriter::~JsonStreamWriter() { flush(); }

void JsonStreamWriter::appendEscaped(std::string& target, std::string_view text) {
    static const char kHex[] = "0123456789abcdef";
    const char* data = text.data();
    const std::size_t size = text.size();
    std::size_t copied = 0;  // text[copied, at) is still to be copied as it stands
    std::size_t at = 0;
    while (at < size) {
        const auto byte = static_cast<unsigned char>(data[at]);
        if (byte < 0x80) {
            const char escape = kEscapes[byte];
            if (escape == 0) {
                ++at;
                continue;
            }
            target.append(data + copied, at - copied);
            target += '\\';
            target += escape;
            if (escape == 'u') {
                target += "00";
                target += kHex[byte >> 4];
                target += kHex[byte & 0xF];
            }
            copied = ++at;
            continue;
        }
        const int length = utf8SequenceAt(data, size, at);
        if (length > 0) {
            at += static_cast<std::size_t>(length);
            continue;
        }
        target.append(data + copied, at - copied);
        target += "\xEF\xBF\xBD";
        at += static_cast<std::size_t>(-length);
        copied = at;
    }
    target.append(data + copied, size - copied);
}

void JsonStreamWriter::startItem() {
    if (m_afterKey) {
        m_afterKey = false;
        return;
    }
    if (m_open.empty()) {
        return;
    }
    m_buffer += m_open.back().hasItems ? ",\n" : "\n";
    m_open.back().hasItems = true;
    m_buffer.append(m_open.size() * kIndent, ' ');
}

void JsonStreamWriter::beginObject() {
    startItem();
    m_buffer += '{';
    m_open.push_back({'}', false});
}

void JsonStreamWriter::beginArray() {
    startItem();
    m_buffer += '[';
    m_open.push_back({']', false});
}

void JsonStreamWriter::key(std::string_view name) {
    startItem();
    m_buffer += '"';
    appendEscaped(m_buffer, name);
    m_buffer += "\": ";
    m_afterKey = true;
}

void JsonStreamWriter::string(std::string_view text) {
    startItem();
    m_buffer += '"';
    appendEscaped(m_buffer, text);
    m_buffer += '"';
    flushIfFull();
}

void JsonStreamWriter::end() {
    if (m_open.empty()) {
        return;
    }
    const OpenContainer closed = m_open.back();
    m_open.pop_back();
    if (closed.hasItems) {
        m_buffer += '\n';
        m_buffer.append(m_open.size() * kIndent, ' ');
    }
    m_buffer += closed.closer;
    flushIfFull();
}

void JsonStreamWriter::flushIfFull() {
    if (m_buffer.size() >= m_bufferSize) {
        flush();
    }
}

bool JsonStreamWriter::flush() {
    if (!m_buffer.empty()) {
        m_out.write(m_buffer.data(), static_cast<std::streamsize>(m_buffer.size()));
        m_buffer.clear();
    }
    return !m_out.fail();
}

}  // namespace qx
