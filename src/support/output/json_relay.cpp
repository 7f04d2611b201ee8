#include "support/output/json_relay.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/output/result_printer.h"
#include "support/output/standard_output.h"

namespace qx {

namespace {

using Json = nlohmann::json;

RelayPieceHook g_pieceHook = nullptr;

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

// Second pass over a checked text. Text outside every object (arrays reached through arrays
// from the top) goes straight to the stream. Inside an object, text goes into one buffer in
// the order it arrives, already in its printed form except that a newline there is followed
// by its indentation level instead of the blanks (printed keys and strings hold no raw
// newline, so it cannot be mistaken). When an object closes, its members are in order already,
// or they are put in order in place when that copies at most twice the object's own text, or
// else the object becomes a node: its members' spans in sorted order, printed by one walk when
// the outermost object closes. No byte is thus copied again for every level above it. An open
// object keeps a record per member only once its members came out of order (see Member); a
// closed one only as a node.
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
        Frame& frame = m_frames.back();
        if (m_members.size() > frame.firstMember) {
            Member& last = m_members.back();
            const int order = keyOf(last).compare(name);
            if (order == 0) {
                // The last of repeated keys wins, as in parse: the earlier member goes now,
                // and the new one takes its place (after the same separator, if any). Nodes
                // in the value dropped are no one's hole any more, and never printed.
                m_buffer.resize(last.textAt);
                m_keys.resize(last.keyAt);
                m_members.pop_back();
                frame.nested = frame.lastNested;
            } else {
                last.textEnd = m_buffer.size();
                if (!frame.recorded && order < 0) {
                    // Still in order: the member needs no record.
                    m_keys.resize(last.keyAt);
                    m_members.pop_back();
                } else if (!frame.recorded) {
                    recordMembers(m_frames.size() - 1);
                }
                m_buffer += ',';
            }
        }
        frame.lastNested = frame.nested;
        Member member;
        member.keyAt = m_keys.size();
        member.keyLength = name.size();
        member.textAt = m_buffer.size();
        m_keys += name;
        newline(m_buffer, m_frames.size());
        m_buffer += '"';
        appendEscaped(m_buffer, name);
        m_buffer += "\": ";
        m_members.push_back(member);
        return true;
    }

    bool start_object(std::size_t) {
        place();  // the separator before it in an array
        Frame frame;
        frame.isObject = true;
        frame.textAt = m_buffer.size();
        frame.firstMember = m_members.size();
        frame.keyAt = m_keys.size();
        m_objects.push_back(m_frames.size());
        m_frames.push_back(frame);
        m_buffer += '{';
        return true;
    }

    bool end_object() {
        const Frame frame = m_frames.back();
        m_frames.pop_back();
        m_objects.pop_back();
        const std::size_t depth = m_frames.size();
        if (m_members.size() == frame.firstMember) {
            m_buffer += '}';
        } else {
            m_members.back().textEnd = m_buffer.size();
            newline(m_buffer, depth);
            m_buffer += '}';
        }
        const bool outermost = m_objects.empty();
        bool inPlace = !frame.hasHoles && membersInOrder(frame.firstMember);
        std::size_t node = kNone;
        if (!inPlace) {
            sortMembers(frame.firstMember);
            const std::size_t size = m_buffer.size() - frame.textAt;
            // Moving the nested objects' text too is paid for by the object's own text.
            if (!outermost && !frame.hasHoles && size <= kMoveLimit &&
                frame.nested <= size - frame.nested) {
                reorderInPlace(frame, depth);
                inPlace = true;
            } else {
                node = addNode(frame, depth);
            }
        }
        m_members.resize(frame.firstMember);
        m_keys.resize(frame.keyAt);
        if (outermost) {
            if (inPlace) {
                copyText(frame.textAt, m_buffer.size());
            } else {
                walk(node);
            }
            m_buffer.clear();
            m_nodes.clear();
            m_entries.clear();
            return flushed();
        }
        Frame& outer = m_frames[m_objects.back()];
        if (inPlace) {
            outer.nested += m_buffer.size() - frame.textAt;
        } else {
            // A hole in the value of the enclosing object's member being read: that object
            // will be printed from its members' records.
            if (!outer.recorded) {
                recordMembers(m_objects.back());
            }
            outer.hasHoles = true;
            Member& member = m_members.back();
            if (member.firstHole == kNone) {
                member.firstHole = node;
            } else {
                m_nodes[member.lastHole].nextHole = node;
            }
            member.lastHole = node;
        }
        return true;
    }

    bool start_array(std::size_t) {
        std::string& text = place();
        m_frames.emplace_back();
        text += '[';
        return true;
    }

    bool end_array() {
        const std::size_t count = m_frames.back().count;
        m_frames.pop_back();
        std::string& text = sink();
        if (count > 0) {
            newline(text, m_frames.size());
        }
        text += ']';
        return flushed();
    }

    template <class Exception>
    bool parse_error(std::size_t, const std::string&, const Exception& error) {
        throw error;  // not reached for a checked text
    }

    void finish() {
        write(m_output.data(), m_output.size());
        m_output.clear();
    }

  private:
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    // An unsorted object up to this size is put in order in place; a larger one is left as
    // a node, so that the scratch copy stays small.
    static constexpr std::size_t kMoveLimit = 64 * 1024;
    // A newline in the buffer is followed by its level in this many bytes.
    static constexpr std::size_t kLevelBytes = sizeof(std::uint32_t);

    struct Frame {
        bool isObject = false;
        bool hasHoles = false;        // objects: a nested object was left as a node
        bool recorded = false;        // objects: every member has a record (see Member)
        std::size_t count = 0;        // arrays: elements so far
        std::size_t textAt = 0;       // objects: where its '{' is in the buffer
        std::size_t firstMember = 0;  // objects: its members are m_members from here on
        std::size_t keyAt = 0;        // objects: its keys are m_keys from here on
        std::size_t nested = 0;       // objects: bytes of nested objects already in order
        std::size_t lastNested = 0;   // objects: `nested` before its last member
    };

    // A member of an open object: its text runs from the newline before its key to its end.
    // While an object's members arrive in order and it holds no node, only its last member
    // has a record: the text alone prints it in place. The first member out of order, or the
    // first node in it, gives the earlier members their records, read back from the text.
    struct Member {
        std::size_t keyAt = 0;
        std::size_t keyLength = 0;
        std::size_t textAt = 0;
        std::size_t textEnd = 0;
        std::size_t firstHole = kNone;  // nodes in its value, in order, linked by nextHole
        std::size_t lastHole = kNone;
    };

    // A member of a node, in sorted place.
    struct Entry {
        std::size_t textAt;
        std::size_t textEnd;
        std::size_t firstHole;
    };

    // An object whose text in [textAt, textEnd) is printed from its entries instead.
    struct Node {
        std::size_t textAt;
        std::size_t textEnd;
        std::size_t depth;
        std::size_t firstEntry;
        std::size_t entryCount;
        std::size_t nextHole;
    };

    // A node being printed: its entry `rank`, whose text is printed up to `at`.
    struct Walk {
        std::size_t node;
        std::size_t rank;
        std::size_t at;
        std::size_t end;
        std::size_t hole;
    };

    // Where text goes: the stream's buffer outside every object, else the object buffer.
    std::string& sink() { return m_objects.empty() ? m_output : m_buffer; }

    // Where the next value's text goes; in an array, after the separator and newline.
    std::string& place() {
        std::string& text = sink();
        if (m_frames.empty() || m_frames.back().isObject) {
            return text;
        }
        if (m_frames.back().count++ > 0) {
            text += ',';
        }
        newline(text, m_frames.size());
        return text;
    }

    void newline(std::string& text, std::size_t level) {
        text += '\n';
        if (&text == &m_buffer) {
            const auto value = static_cast<std::uint32_t>(level);
            text.append(reinterpret_cast<const char*>(&value), kLevelBytes);
        } else {
            text.append(level * kIndentStep, ' ');
        }
    }

    std::string_view keyOf(const Member& member) const {
        return std::string_view(m_keys).substr(member.keyAt, member.keyLength);
    }

    // Strictly ascending keys: sorted, and no key repeated.
    bool membersInOrder(std::size_t first) const {
        for (std::size_t i = first + 1; i < m_members.size(); ++i) {
            if (!(keyOf(m_members[i - 1]) < keyOf(m_members[i]))) {
                return false;
            }
        }
        return true;
    }

    // Gives the members of the object at frames[index] before its last one their records,
    // read back from its text: each starts with a newline at the object's member level and
    // its quoted key; the other newlines at that level close a value ('}' or ']'), and those
    // inside values are deeper. Each member's text is read once, as the object then stays
    // recorded.
    void recordMembers(std::size_t index) {
        Frame& frame = m_frames[index];
        frame.recorded = true;
        const auto level = static_cast<std::uint32_t>(index + 1);
        Member last = m_members.back();
        m_members.pop_back();
        // The last member's key stays at the end of the keys, where a repeat drops it from.
        m_scratch.assign(m_keys, last.keyAt, last.keyLength);
        m_keys.resize(frame.keyAt);
        const char* data = m_buffer.data();
        const std::size_t end = last.textAt;  // after the separator before the last member
        std::size_t at = frame.textAt + 1;
        while (at < end) {
            Member member;
            member.textAt = at;
            member.keyAt = m_keys.size();
            std::size_t from = unescapeKey(at + 1 + kLevelBytes + 1);
            member.keyLength = m_keys.size() - member.keyAt;
            std::size_t next = end;
            while (const auto* found =
                       static_cast<const char*>(std::memchr(data + from, '\n', end - from))) {
                const auto newlineAt = static_cast<std::size_t>(found - data);
                std::uint32_t newlineLevel;
                std::memcpy(&newlineLevel, data + newlineAt + 1, kLevelBytes);
                if (newlineLevel == level && data[newlineAt + 1 + kLevelBytes] == '"') {
                    next = newlineAt;
                    break;
                }
                from = newlineAt + 1 + kLevelBytes;
            }
            member.textEnd = next - 1;  // before the separator
            m_members.push_back(member);
            at = next;
        }
        last.keyAt = m_keys.size();
        m_keys += m_scratch;
        m_members.push_back(last);
    }

    // Appends the key printed from `at` on (after its opening quote) to m_keys as read, undoing
    // appendEscaped; returns where the text after the closing quote starts.
    std::size_t unescapeKey(std::size_t at) {
        const char* data = m_buffer.data();
        for (;;) {
            std::size_t plain = at;
            while (data[plain] != '"' && data[plain] != '\\') {
                ++plain;
            }
            m_keys.append(data + at, plain - at);
            if (data[plain] == '"') {
                return plain + 1;
            }
            const char escaped = data[plain + 1];
            at = plain + 2;
            switch (escaped) {
                case 'b':
                    m_keys += '\b';
                    break;
                case 'f':
                    m_keys += '\f';
                    break;
                case 'n':
                    m_keys += '\n';
                    break;
                case 'r':
                    m_keys += '\r';
                    break;
                case 't':
                    m_keys += '\t';
                    break;
                case 'u':  // \u00XX, a control character
                    m_keys +=
                        static_cast<char>(hexValue(data[at + 2]) * 16 + hexValue(data[at + 3]));
                    at += 4;
                    break;
                default:  // '"' or '\\'
                    m_keys += escaped;
                    break;
            }
        }
    }

    static int hexValue(char digit) { return digit <= '9' ? digit - '0' : digit - 'a' + 10; }

    // Sorts the object's members by key and keeps the last of each repeated key, as parse
    // keeps the last value.
    void sortMembers(std::size_t first) {
        const auto begin = m_members.begin() + static_cast<std::ptrdiff_t>(first);
        std::sort(begin, m_members.end(), [this](const Member& a, const Member& b) {
            const int order = keyOf(a).compare(keyOf(b));
            return order < 0 || (order == 0 && a.textAt < b.textAt);
        });
        std::size_t kept = first;
        for (std::size_t i = first; i < m_members.size(); ++i) {
            if (i + 1 < m_members.size() && keyOf(m_members[i]) == keyOf(m_members[i + 1])) {
                continue;
            }
            m_members[kept++] = m_members[i];
        }
        m_members.resize(kept);
    }

    // Rewrites the closed object's text with its members in sorted order.
    void reorderInPlace(const Frame& frame, std::size_t depth) {
        m_scratch.assign(m_buffer, frame.textAt, std::string::npos);
        m_buffer.resize(frame.textAt);
        m_buffer += '{';
        for (std::size_t i = frame.firstMember; i < m_members.size(); ++i) {
            if (i > frame.firstMember) {
                m_buffer += ',';
            }
            const Member& member = m_members[i];
            m_buffer.append(m_scratch, member.textAt - frame.textAt,
                            member.textEnd - member.textAt);
        }
        newline(m_buffer, depth);
        m_buffer += '}';
    }

    std::size_t addNode(const Frame& frame, std::size_t depth) {
        const std::size_t first = m_entries.size();
        for (std::size_t i = frame.firstMember; i < m_members.size(); ++i) {
            const Member& member = m_members[i];
            m_entries.push_back({member.textAt, member.textEnd, member.firstHole});
        }
        m_nodes.push_back({frame.textAt, m_buffer.size(), depth, first,
                           m_members.size() - frame.firstMember, kNone});
        return m_nodes.size() - 1;
    }

    // Prints a node and the nodes inside it, each entry's text once, without recursion.
    void walk(std::size_t root) {
        m_walks.clear();
        enterNode(root);
        while (!m_walks.empty()) {
            Walk& current = m_walks.back();
            if (current.hole != kNone) {
                const std::size_t hole = current.hole;
                copyText(current.at, m_nodes[hole].textAt);
                current.at = m_nodes[hole].textEnd;
                current.hole = m_nodes[hole].nextHole;
                enterNode(hole);
                continue;
            }
            copyText(current.at, current.end);
            const Node& node = m_nodes[current.node];
            if (++current.rank < node.entryCount) {
                put(",", 1);
                startEntry(current);
            } else {
                newline(m_output, node.depth);
                put("}", 1);
                m_walks.pop_back();
            }
        }
    }

    void enterNode(std::size_t node) {
        put("{", 1);
        m_walks.push_back({node, 0, 0, 0, kNone});
        startEntry(m_walks.back());
    }

    void startEntry(Walk& walk) {
        const Entry& entry = m_entries[m_nodes[walk.node].firstEntry + walk.rank];
        walk.at = entry.textAt;
        walk.end = entry.textEnd;
        walk.hole = entry.firstHole;
    }

    // Prints buffered text, each newline with its indentation.
    void copyText(std::size_t from, std::size_t to) {
        const char* data = m_buffer.data();
        while (from < to) {
            const auto* found = static_cast<const char*>(std::memchr(data + from, '\n', to - from));
            const std::size_t stop = found == nullptr ? to : static_cast<std::size_t>(found - data);
            put(data + from, stop - from);
            if (found == nullptr) {
                break;
            }
            std::uint32_t level;
            std::memcpy(&level, data + stop + 1, kLevelBytes);
            newline(m_output, level);
            from = stop + 1 + kLevelBytes;
        }
        flushed();
    }

    // A long piece goes to the stream as it is, so that it is never held twice.
    void put(const char* data, std::size_t size) {
        if (size >= kFlushSize) {
            finish();
            write(data, size);
            return;
        }
        m_output.append(data, size);
        flushed();
    }

    void write(const char* data, std::size_t size) {
        m_out.write(data, static_cast<std::streamsize>(size));
        if (g_pieceHook != nullptr) {
            g_pieceHook();
        }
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

    // False once the stream failed: the parse then stops, as nothing more can reach it.
    bool flushed() {
        if (m_output.size() >= kFlushSize) {
            finish();
        }
        return !m_out.fail();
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
    std::string m_output;  // text for the stream
    std::string m_buffer;  // text inside the open objects, and nodes' text
    std::string m_keys;    // the open objects' keys, as read
    std::string m_scratch;
    std::vector<Frame> m_frames;
    std::vector<std::size_t> m_objects;  // indices of the open objects' frames
    std::vector<Member> m_members;       // the open objects' members, innermost last
    std::vector<Node> m_nodes;
    std::vector<Entry> m_entries;
    std::vector<Walk> m_walks;
};

}  // namespace

JsonText JsonText::check(std::string text, std::size_t maxDepth) {
    // The relay keeps a level in 32 bits; no text is anywhere near that deep.
    TextChecker checker(std::min<std::size_t>(maxDepth, UINT32_MAX));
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
    // Only memory exhaustion can stop it half-way: the text was checked when it was kept.
    printDocument([&] {
        writeJson(document, std::cout);
        std::cout << std::endl;
    });
}

void setRelayPieceHook(RelayPieceHook hook) { g_pieceHook = hook; }

}  // namespace qx
