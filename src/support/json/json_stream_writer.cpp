#include "support/json/json_stream_writer.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "support/text/utf8.h"

namespace qx {

namespace {

constexpr std::size_t kIndent = 2;
// The most one input byte becomes: a control character as \u00xx.
constexpr std::size_t kMaxEscapedBytes = 6;
// Indentation is copied from here; deeper levels take several copies.
constexpr char kBlanks[] = "                                                                ";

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

// Eight bytes at a time: whether any of them needs more than a copy (a control character,
// '"', '\', or the start of a multi-byte sequence).
bool wordNeedsCare(std::uint64_t word) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
    const auto hasZeroByte = [&](std::uint64_t v) { return (v - kOnes) & ~v & kHighs; };
    const std::uint64_t below0x20 = (word - 0x20 * kOnes) & ~word & kHighs;
    const std::uint64_t quote = hasZeroByte(word ^ ('"' * kOnes));
    const std::uint64_t backslash = hasZeroByte(word ^ ('\\' * kOnes));
    return ((word & kHighs) | below0x20 | quote | backslash) != 0;
}

// The end of the run of bytes from data[at] (before stop) that are copied as they are: plain
// ASCII, eight bytes at a time.
std::size_t plainRunEnd(const char* data, std::size_t at, std::size_t stop) {
    std::size_t plain = at;
    while (plain + 8 <= stop) {
        std::uint64_t word;
        std::memcpy(&word, data + plain, 8);
        if (wordNeedsCare(word)) {
            break;
        }
        plain += 8;
    }
    while (plain < stop) {
        const auto byte = static_cast<unsigned char>(data[plain]);
        if (byte >= 0x80 || kEscapes[byte] != 0) {
            break;
        }
        ++plain;
    }
    return plain;
}

// Escapes text from `at` on, writing at out (room for kMaxEscapedBytes per byte of
// [at, stop) plus one character of at most 4 bytes past it), and returns the output's end. It
// stops at the first character boundary at or after `stop`, which it leaves in `at`; a
// character is judged on the whole text, so a text written in pieces reads as one. The
// `readable` bytes from data on may be read (at least size); where they reach 16 bytes past a
// short rest of the text, that rest is checked and copied in one step, which needs 16 bytes
// of room at out.
char* escapeInto(char* out, const char* data, std::size_t size, std::size_t& at, std::size_t stop,
                 std::size_t readable) {
    static const char kHex[] = "0123456789abcdef";
    while (at < stop) {
        // Set once data[at] is known to need more than a copy.
        bool careAt = false;
#if defined(__SSE2__)
        // Sixteen bytes at a time, stored before they are looked at (the output has room for
        // them); only the plain ones are kept.
        const __m128i quote = _mm_set1_epi8('"');
        const __m128i backslash = _mm_set1_epi8('\\');
        const __m128i space = _mm_set1_epi8(0x20);
        // A signed comparison: the bytes from 0x80 up count as below 0x20 too.
        const auto careMask = [&](__m128i bytes) {
            const __m128i care = _mm_or_si128(
                _mm_cmplt_epi8(bytes, space),
                _mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash)));
            return static_cast<unsigned>(_mm_movemask_epi8(care));
        };
        while (at + 16 <= stop) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), bytes);
            const unsigned mask = careMask(bytes);
            if (mask != 0) {
                const auto kept = static_cast<std::size_t>(__builtin_ctz(mask));
                out += kept;
                at += kept;
                careAt = true;
                break;
            }
            out += 16;
            at += 16;
        }
        if (!careAt) {
            if (at == stop) {
                break;
            }
            if (stop - at < 16 && at + 16 <= readable) {
                const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out), bytes);
                const unsigned mask = careMask(bytes) & ((1U << (stop - at)) - 1U);
                if (mask == 0) {
                    out += stop - at;
                    at = stop;
                    break;
                }
                const auto kept = static_cast<std::size_t>(__builtin_ctz(mask));
                out += kept;
                at += kept;
                careAt = true;
            }
        }
#endif
        if (!careAt) {
            const std::size_t plain = plainRunEnd(data, at, stop);
            std::memcpy(out, data + at, plain - at);
            out += plain - at;
            at = plain;
        }
        if (at == stop) {
            break;
        }
        const auto byte = static_cast<unsigned char>(data[at]);
        if (byte < 0x80) {
            const char escape = kEscapes[byte];
            *out++ = '\\';
            *out++ = escape;
            if (escape == 'u') {
                *out++ = '0';
                *out++ = '0';
                *out++ = kHex[byte >> 4];
                *out++ = kHex[byte & 0xF];
            }
            ++at;
            continue;
        }
        const int length = utf8SequenceAt(data, size, at);
        if (length > 0) {
            std::memcpy(out, data + at, static_cast<std::size_t>(length));
            out += length;
            at += static_cast<std::size_t>(length);
        } else {
            std::memcpy(out, "\xEF\xBF\xBD", 3);
            out += 3;
            at += static_cast<std::size_t>(-length);
        }
    }
    return out;
}

char* escapeInto(char* out, const char* data, std::size_t size, std::size_t readable) {
    std::size_t at = 0;
    return escapeInto(out, data, size, at, size, readable);
}

char* escapeInto(char* out, const char* data, std::size_t size) {
    return escapeInto(out, data, size, size);
}

// Texts longer than this are escaped in pieces, so that the buffer never holds more than
// about its own size however long a value is.
constexpr std::size_t kPieceBytes = 8 * 1024;
// Beyond a piece: the last character may run 3 bytes past its end and take 6 bytes.
constexpr std::size_t kPieceSlack = 4 * kMaxEscapedBytes;

}  // namespace

JsonStreamWriter::JsonStreamWriter(std::ostream& out, std::size_t bufferSize)
    : m_out(out),
      m_bufferSize(bufferSize),
      m_capacity(bufferSize + 256),
      m_data(new char[m_capacity]) {}

JsonStreamWriter::~JsonStreamWriter() { flush(); }

void JsonStreamWriter::appendEscaped(std::string& target, std::string_view text) {
    const std::size_t start = target.size();
    target.resize(start + text.size() * kMaxEscapedBytes);
    char* end = escapeInto(&target[start], text.data(), text.size());
    target.resize(static_cast<std::size_t>(end - target.data()));
}

char* JsonStreamWriter::reserveSlow(std::size_t n) {
    flush();
    if (n > m_capacity) {
        m_capacity = n;
        m_data.reset(new char[m_capacity]);
    }
    return m_data.get() + m_size;
}

void JsonStreamWriter::newline(bool comma, std::size_t level) {
    std::size_t blanks = level * kIndent;
    char* out = reserve(blanks + 2);
    if (comma) {
        *out++ = ',';
    }
    *out++ = '\n';
    while (blanks > 0) {
        const std::size_t step = std::min(blanks, sizeof(kBlanks) - 1);
        std::memcpy(out, kBlanks, step);
        out += step;
        blanks -= step;
    }
    m_size = static_cast<std::size_t>(out - m_data.get());
}

void JsonStreamWriter::startItem() {
    if (m_afterKey) {
        m_afterKey = false;
        return;
    }
    if (m_open.empty()) {
        return;
    }
    newline(m_open.back().hasItems, m_open.size());
    m_open.back().hasItems = true;
}

void JsonStreamWriter::putQuoted(std::string_view text) {
    if (text.size() <= kPieceBytes) {
        char* out = reserve(text.size() * kMaxEscapedBytes + 2);
        *out++ = '"';
        out = escapeInto(out, text.data(), text.size());
        *out++ = '"';
        m_size = static_cast<std::size_t>(out - m_data.get());
        return;
    }
    *reserve(1) = '"';
    ++m_size;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t stop = std::min(text.size(), at + kPieceBytes);
        char* out = reserve(kPieceBytes * kMaxEscapedBytes + kPieceSlack);
        out = escapeInto(out, text.data(), text.size(), at, stop, text.size());
        m_size = static_cast<std::size_t>(out - m_data.get());
        flushIfFull();
    }
    *reserve(1) = '"';
    ++m_size;
}

void JsonStreamWriter::beginObject() {
    startItem();
    *reserve(1) = '{';
    ++m_size;
    m_open.push_back({'}', false});
}

void JsonStreamWriter::beginArray() {
    startItem();
    *reserve(1) = '[';
    ++m_size;
    m_open.push_back({']', false});
}

void JsonStreamWriter::key(std::string_view name) {
    startItem();
    putQuoted(name);
    std::memcpy(reserve(2), ": ", 2);
    m_size += 2;
    m_afterKey = true;
}

JsonKey::JsonKey(std::string_view name) : m_name(name) {
    m_printed = '"';
    JsonStreamWriter::appendEscaped(m_printed, name);
    m_printed += "\": ";
    m_printed.copy(m_padded.data(), std::min(m_printed.size(), kPadded));
}

inline char* JsonStreamWriter::startMember(std::size_t room) {
    const std::size_t blanks = m_open.size() * kIndent;
    if (m_afterKey || m_open.empty() || blanks >= sizeof(kBlanks)) {
        return nullptr;
    }
    // With room for 16 more, short indentation is copied in one fixed step.
    char* out = reserve(blanks + 2 + room + 16);
    OpenContainer& open = m_open.back();
    if (open.hasItems) {
        *out++ = ',';
    }
    open.hasItems = true;
    *out++ = '\n';
    if (blanks <= 16) {
        std::memcpy(out, kBlanks, 16);
    } else {
        std::memcpy(out, kBlanks, blanks);
    }
    return out + blanks;
}

void JsonStreamWriter::member(std::string_view name, std::string_view text) {
    // Everything the member can take, reserved once: the quoted key, ": " and the quoted value.
    char* out = name.size() + text.size() > kPieceBytes
                    ? nullptr
                    : startMember((name.size() + text.size()) * kMaxEscapedBytes + 6);
    if (out == nullptr) {
        key(name);
        string(text);
        return;
    }
    *out++ = '"';
    out = escapeInto(out, name.data(), name.size());
    std::memcpy(out, "\": \"", 4);
    out = escapeInto(out + 4, text.data(), text.size());
    *out++ = '"';
    m_size = static_cast<std::size_t>(out - m_data.get());
    flushIfFull();
}

void JsonStreamWriter::member(const JsonKey& key, std::string_view text) {
    member(key, text, text.size());
}

void JsonStreamWriter::member(const JsonKey& key, std::string_view text, std::size_t readable) {
    const std::string_view printed = key.printed();
    char* out = text.size() > kPieceBytes ? nullptr
                                          : startMember(std::max(JsonKey::kPadded, printed.size()) +
                                                        text.size() * kMaxEscapedBytes + 2);
    if (out == nullptr) {
        member(key.name(), text);
        return;
    }
    // A short key is copied in one fixed step, its padding overwritten by what follows.
    if (printed.size() <= JsonKey::kPadded) {
        std::memcpy(out, key.padded(), JsonKey::kPadded);
    } else {
        std::memcpy(out, printed.data(), printed.size());
    }
    out += printed.size();
    *out++ = '"';
    // The room reserved for the value leaves 16 bytes to spare past its end.
    out = escapeInto(out, text.data(), text.size(), readable);
    *out++ = '"';
    m_size = static_cast<std::size_t>(out - m_data.get());
    flushIfFull();
}

void JsonStreamWriter::string(std::string_view text) {
    startItem();
    putQuoted(text);
    flushIfFull();
}

void JsonStreamWriter::end() {
    if (m_open.empty()) {
        return;
    }
    const OpenContainer closed = m_open.back();
    m_open.pop_back();
    if (closed.hasItems) {
        newline(false, m_open.size());
    }
    *reserve(1) = closed.closer;
    ++m_size;
    flushIfFull();
}

bool JsonStreamWriter::flush() {
    if (m_size > 0) {
        m_out.write(m_data.get(), static_cast<std::streamsize>(m_size));
        m_size = 0;
    }
    return !m_out.fail();
}

}  // namespace qx
