/*
 * Turns the agent's event files into JSON. checkEventFileName screens folder entries and takes the
 * origin from the name, splitEventFields cuts a line into views, and EventNamer::name reads field
 * 0 as the id, picks that id's table and applies the name/value filter. write and members both
 * walk the one forEachMember sequence, so the JSON and the test pairs share the byte order of the
 * names. Each name call replaces all per-line state, so write or members must follow name while
 * the line's buffer is still alive.
 */
#include "commands/event_files.h"

#include <cstddef>
#include <optional>

#include "support/text/number_conversion.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qx {

namespace {

constexpr std::string_view kEventFileExtension = ".log_rts";
// Matched at its first occurrence anywhere in the name; the origin begins right after it.
constexpr std::string_view kTemplog = "templog.";
// Longest "INVALID_FIELD_" name: the prefix and a 20-digit index.
constexpr std::size_t kMaxOverflowName = 14 + 20;

// Calls visit(i) for i in [low, high], in the order of their decimal texts ("10" before
// "9"), as the fields beyond an id's list print.
template <typename Visit>
void forEachInTextOrder(std::size_t low, std::size_t high, Visit&& visit) {
    // Here high is the last field index and low the first index past the list, so a line with no
    // extra fields stops at this check.
    if (low > high) {
        return;
    }
    // Walks 1..high as a preorder of the decimal digit tree, one number per step, so high steps
    // produce each number once; only those at or above low are visited. With low 11 and high 12
    // the steps are 1, 10, 11, 12, 2, ..., 9, and visit sees 11 then 12.
    std::size_t current = 1;
    for (std::size_t count = 0; count < high; ++count) {
        if (current >= low) {
            visit(current);
        }
        // Descends by appending a 0 while that stays within high; otherwise climbs off trailing 9s
        // and off values at or past high, then steps to the next sibling. With high 12, from 12 it
        // drops to 1 and moves on to 2.
        if (current <= high / 10) {
            current *= 10;
        } else {
            while (current % 10 == 9 || current >= high) {
                current /= 10;
            }
            ++current;
        }
    }
}

// The index of an "INVALID_FIELD_" name written as the namer writes it (decimal, no sign,
// no leading zero); 0 for any other name.
std::size_t overflowIndexOf(std::string_view name) {
    if (name.substr(0, kInvalidFieldPrefix.size()) != kInvalidFieldPrefix) {
        return 0;
    }
    const std::string_view digits = name.substr(kInvalidFieldPrefix.size());
    // Eighteen digits keep index below 10^18, so the loop cannot wrap. A leading zero yields 0, so
    // "INVALID_FIELD_07" does not alias field 7, matching names that are never printed.
    if (digits.empty() || digits.size() > 18 || digits[0] == '0') {
        return 0;
    }
    std::size_t index = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') {
            return 0;
        }
        index = index * 10 + static_cast<std::size_t>(c - '0');
    }
    return index;
}

// Field 0 as an id; `buffer` holds it NUL-terminated where the full conversion is needed.
std::optional<std::int32_t> readEventId(std::string_view text, std::string& buffer) {
    // Nine digits always fit in 32 bits.
    if (!text.empty() && text.size() <= 9) {
        // A sign, a space or any other non-digit byte falls through to the full conversion, and so
        // does an empty field.
        std::int32_t value = 0;
        bool digits = true;
        for (const char c : text) {
            if (c < '0' || c > '9') {
                digits = false;
                break;
            }
            value = value * 10 + (c - '0');
        }
        if (digits) {
            return value;
        }
    }
    // Only this path fills buffer, so the caller's m_idText is current whenever the result may be
    // empty; name relies on this when it puts the raw text in the orphan name.
    buffer.assign(text);
    return parseLeadingNumber<std::int32_t>(buffer.c_str());
}

}  // namespace

// Example: for "agent.templog.CORE_01.log_rts" the extension is ".log_rts", "templog." sits at 6
// so start is 14, "_" is at 18, and the origin is "CORE". The extension compare is case-sensitive.
EventFileName checkEventFileName(const std::string& name) {
    EventFileName result{EventFileVerdict::kEventFile, "", ""};
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos) {
        result.verdict = EventFileVerdict::kNoExtension;
        return result;
    }
    result.extension = name.substr(dot);
    if (result.extension != kEventFileExtension) {
        result.verdict = EventFileVerdict::kOtherExtension;
        return result;
    }
    const std::size_t templog = name.find(kTemplog);
    if (templog == std::string::npos) {
        result.verdict = EventFileVerdict::kNoTemplog;
        return result;
    }
    const std::size_t start = templog + kTemplog.size();
    // This searches for the first "_" of the whole name, so an "_" before "templog." yields
    // kNoOrigin. An "_" right at start would leave the origin empty and is refused too.
    const std::size_t underscore = name.find('_');
    if (underscore == std::string::npos || underscore <= start) {
        result.verdict = EventFileVerdict::kNoOrigin;
        return result;
    }
    result.origin = name.substr(start, underscore - start);
    return result;
}

void splitEventFields(std::string_view line, std::vector<std::string_view>& fields) {
    fields.clear();
    const char* data = line.data();
    const std::size_t size = line.size();
    std::size_t start = 0;
    std::size_t at = 0;
#if defined(__SSE2__)
    // Sixteen bytes at a time: each ";" of the block ends a field.
    const __m128i separator = _mm_set1_epi8(';');
    // Only whole 16-byte blocks are loaded, so no byte past size is read. The scalar loop below
    // resumes at the first unscanned byte with start carried over, so a field may span both loops.
    for (; at + 16 <= size; at += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
        auto mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, separator)));
        while (mask != 0) {
            // ctz picks the earliest ";" left in the block and mask &= mask - 1 clears it, so
            // fields come out in line order: "a;;b" gives "a", "", "b".
            const std::size_t end = at + static_cast<std::size_t>(__builtin_ctz(mask));
            fields.emplace_back(data + start, end - start);
            start = end + 1;
            mask &= mask - 1;
        }
    }
#endif
    for (; at < size; ++at) {
        if (data[at] == ';') {
            fields.emplace_back(data + start, at - start);
            start = at + 1;
        }
    }
    // A line ending in ";" leaves start == size here and adds no empty field.
    if (start < size) {
        fields.emplace_back(data + start, size - start);
    }
}

EventNamer::EventNamer(std::string filterName, std::string filterValue)
    : m_filterName(std::move(filterName)), m_filterValue(std::move(filterValue)) {}

// The per-line state is reset so nothing from the previous line reaches lookUp or forEachMember.
// m_idText is the exception; it is read only when this call refilled it.
bool EventNamer::name(std::string_view line, std::string_view origin) {
    splitEventFields(line, m_fields);
    m_line = line;
    m_origin = origin;
    m_table = nullptr;
    m_idInvalid = false;
    m_addFilterMember = false;
    if (m_fields.empty()) {
        m_shape = Shape::kEmpty;
    } else if (m_fields.size() == 1) {
        m_shape = Shape::kIdOnly;
    } else {
        // Read as the standard text-to-int conversion reads it ("29abc" is 29); field 0 may
        // hold a NUL, where that conversion stops too. The usual id, a few digits alone,
        // reads the same without that conversion.
        const std::optional<std::int32_t> id = readEventId(m_fields[0], m_idText);
        // An id that reads but has no table, as in "7;a;b", gives the member "INVALID_ORIGIN7"
        // holding only "b", the last field. "007" also prints as 7, and an unreadable id keeps its
        // raw text.
        m_table = id ? findEventFieldTable(*id) : nullptr;
        if (m_table != nullptr) {
            m_shape = Shape::kTable;
        } else {
            m_shape = Shape::kNoTable;
            m_idInvalid = !id;
            m_orphanName.assign(kInvalidOriginPrefix);
            m_orphanName += id ? std::to_string(*id) : m_idText;
        }
    }
    // A missing member passes only an empty filter value, and forEachMember then prints it with
    // empty text.
    if (m_filterName.empty()) {
        return true;
    }
    const std::string_view* text = lookUp(m_filterName);
    if (text == nullptr) {
        m_addFilterMember = true;
        return m_filterValue.empty();
    }
    return *text == m_filterValue;
}

// Each case mirrors forEachMember: a name resolves here exactly when forEachMember would emit it,
// with the same text.
const std::string_view* EventNamer::lookUp(std::string_view memberName) const {
    if (m_shape == Shape::kEmpty) {
        return nullptr;
    }
    if (memberName == kEventMember) {
        return &m_fields[0];
    }
    if (memberName == kEventOriginMember) {
        return &m_origin;
    }
    if (m_shape == Shape::kNoTable) {
        return memberName == m_orphanName ? &m_fields.back() : nullptr;
    }
    if (m_shape != Shape::kTable) {
        return nullptr;
    }
    const std::vector<std::string_view>& names = m_table->names;
    // Because of the i + 1 bound, a listed field that the line lacks is absent rather than empty.
    // For id 40, a three-field line has Timestamp and Md5 but no InfoDiscard.
    for (std::size_t i = 0; i < names.size() && i + 1 < m_fields.size(); ++i) {
        if (names[i] == memberName) {
            return &m_fields[i + 1];
        }
    }
    // For id 40 (five names) and eight fields, INVALID_FIELD_6 and INVALID_FIELD_7 resolve, while
    // INVALID_FIELD_5 and INVALID_FIELD_8 do not.
    const std::size_t overflow = overflowIndexOf(memberName);
    if (overflow > names.size() && overflow < m_fields.size()) {
        return &m_fields[overflow];
    }
    return nullptr;
}

template <typename Emit>
void EventNamer::forEachMember(Emit&& emit) const {
    // A filter member missing from the event is slipped in before the first name that sorts after
    // it. This keeps the sequence in byte order because every shape emits its names in ascending
    // order.
    bool filterPending = m_addFilterMember;
    // `key`, when given, is the name as printed.
    const auto put = [&](std::string_view name, std::string_view text,
                         const JsonKey* key = nullptr) {
        if (filterPending && std::string_view(m_filterName) < name) {
            emit(std::string_view(m_filterName), std::string_view(), nullptr);
            filterPending = false;
        }
        emit(name, text, key);
    };
    switch (m_shape) {
        case Shape::kEmpty:
            break;
        case Shape::kIdOnly:
            put(kEventMember, m_fields[0]);
            put(kEventOriginMember, m_origin);
            break;
        case Shape::kNoTable:
            put(kEventMember, m_fields[0]);
            put(kEventOriginMember, m_origin);
            put(m_orphanName, m_fields.back());
            break;
        case Shape::kTable:
            for (const EventMemberSlot& slot : m_table->slots) {
                switch (slot.kind) {
                    case EventMemberSlot::Kind::kEvent:
                        put(slot.name, m_fields[0], &slot.key);
                        break;
                    case EventMemberSlot::Kind::kEventOrigin:
                        put(slot.name, m_origin, &slot.key);
                        break;
                    case EventMemberSlot::Kind::kField:
                        if (slot.field < m_fields.size()) {
                            put(slot.name, m_fields[slot.field], &slot.key);
                        }
                        break;
                    case EventMemberSlot::Kind::kOverflow: {
                        // One buffer serves every overflow name: the prefix is written once and
                        // each index's digits overwrite the tail. A view handed to emit is
                        // therefore valid only during that call.
                        char name[kMaxOverflowName + 1];
                        kInvalidFieldPrefix.copy(name, kInvalidFieldPrefix.size());
                        forEachInTextOrder(
                            m_table->names.size() + 1, m_fields.size() - 1, [&](std::size_t i) {
                                const std::string digits = std::to_string(i);
                                digits.copy(name + kInvalidFieldPrefix.size(), digits.size());
                                put(std::string_view(name,
                                                     kInvalidFieldPrefix.size() + digits.size()),
                                    m_fields[i]);
                            });
                        break;
                    }
                }
            }
            break;
    }
    // Either no emitted name sorts after the filter name or the line was empty, so the filter
    // member goes last.
    if (filterPending) {
        emit(std::string_view(m_filterName), std::string_view(), nullptr);
    }
}

void EventNamer::write(JsonStreamWriter& writer) const {
    writer.beginObject();
    // Addresses are compared as integers because ordering pointers into different objects with <
    // is unspecified. The origin lies outside the line and fails the range test.
    const auto lineStart = reinterpret_cast<std::uintptr_t>(m_line.data());
    const std::uintptr_t lineEnd = lineStart + m_line.size();
    forEachMember([&](std::string_view name, std::string_view text, const JsonKey* key) {
        const auto textStart = reinterpret_cast<std::uintptr_t>(text.data());
        // Only members from table slots carry a key. The filter member, the overflow fields and
        // the kIdOnly and kNoTable members are written by name.
        if (key != nullptr && textStart >= lineStart && textStart <= lineEnd) {
            // A field: the rest of the line after it may be read too.
            writer.member(*key, text, static_cast<std::size_t>(lineEnd - textStart));
        } else if (key != nullptr) {
            writer.member(*key, text);
        } else {
            writer.member(name, text);
        }
    });
    writer.end();
}

std::vector<std::pair<std::string, std::string>> EventNamer::members() const {
    std::vector<std::pair<std::string, std::string>> result;
    // Copies each name and text because overflow names point into a buffer that is reused between
    // calls.
    forEachMember([&](std::string_view name, std::string_view text, const JsonKey*) {
        result.emplace_back(std::string(name), std::string(text));
    });
    return result;
}

}  // namespace qx
