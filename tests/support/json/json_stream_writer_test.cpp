#include "support/json/json_stream_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

namespace qx {
namespace {

using nlohmann::json;

// String members go through member() or through key() and string().
void replay(const json& value, JsonStreamWriter& writer, bool wholeMembers) {
    if (value.is_object()) {
        writer.beginObject();
        for (const auto& member : value.items()) {
            if (wholeMembers && member.value().is_string()) {
                writer.member(member.key(), member.value().get_ref<const std::string&>());
                continue;
            }
            writer.key(member.key());
            replay(member.value(), writer, wholeMembers);
        }
        writer.end();
    } else if (value.is_array()) {
        writer.beginArray();
        for (const json& element : value) {
            replay(element, writer, wholeMembers);
        }
        writer.end();
    } else {
        writer.string(value.get_ref<const std::string&>());
    }
}

std::string streamed(const json& document, std::size_t bufferSize, bool wholeMembers = true) {
    std::ostringstream out;
    {
        JsonStreamWriter writer(out, bufferSize);
        replay(document, writer, wholeMembers);
    }
    return out.str();
}

std::string dumped(const json& document) {
    return document.dump(2, ' ', false, json::error_handler_t::replace);
}

void expectSameAsDump(const json& document) {
    const std::string expected = dumped(document);
    for (const std::size_t bufferSize : {std::size_t{1}, std::size_t{7}, std::size_t{65536}}) {
        EXPECT_EQ(streamed(document, bufferSize, true), expected) << "buffer " << bufferSize;
        EXPECT_EQ(streamed(document, bufferSize, false), expected) << "buffer " << bufferSize;
    }
}

std::string allControlCharacters() {
    std::string text;
    for (int c = 0; c < 0x20; ++c) {
        text += static_cast<char>(c);
    }
    return text + "\x7f\"\\/";
}

TEST(JsonStreamWriter, PrintsAsTheLibraryDumpsWithIndentationTwo) {
    const json documents[] = {
        json::object(),
        json::array(),
        "",
        {{"a", json::object()}, {"b", json::array()}, {"c", ""}},
        json::array({json::object(), json::array(), json::array({json::object()}), "x"}),
        {{"templog.a_1.log_rts",
          {{{"Event", "29"}, {"EventOrigin", "a"}}, json::object(), {{"Event", ""}}}},
         {"templog.b_1.log_rts", {{{"Message", "m"}}}}},
        {{"deep", {{"er", json::array({json::array({{{"k", "v"}}})})}}}},
        // Escapes and control characters, in keys and values.
        {{allControlCharacters(), allControlCharacters()}},
        // Non-ASCII text as it stands: 2, 3 and 4 byte characters.
        {{"caf\xc3\xa9", "\xe2\x82\xac \xf0\x9f\x98\x80 \xed\x9f\xbf \xf4\x8f\xbf\xbf"}},
    };
    for (const json& document : documents) {
        SCOPED_TRACE(dumped(document));
        expectSameAsDump(document);
    }
}

TEST(JsonStreamWriter, ReplacesInvalidUtf8AsTheLibraryDoes) {
    const std::string texts[] = {
        "\xff",
        "a\x80z",    // lone continuation byte
        "\xc0\x80",  // overlong forms
        "\xe0\x80\x80",
        "\xf0\x80\x80\x80",
        "\xed\xa0\x80",      // surrogate
        "\xf4\x90\x80\x80",  // beyond U+10FFFF
        "\xf5\x80",
        "\xe2\x82",  // cut at the end
        "\xf0\x9f\x98",
        "\xf0\x9f\x98"
        "a\xe2\x82x",  // cut before another character
        "\xc3\xa9\xc3\xc3\xa9",
        "\xe2\x28\xa1",
        "ok\xfe\xff\n\"",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(testing::PrintToString(text));
        expectSameAsDump({{text, json::array({text, json::object({{"k" + text, text}})})}});
    }
}

// Records the largest piece handed to the stream.
class LargestWrite : public std::stringbuf {
  public:
    std::size_t largest = 0;

  protected:
    std::streamsize xsputn(const char* data, std::streamsize count) override {
        largest = std::max(largest, static_cast<std::size_t>(count));
        return std::stringbuf::xsputn(data, count);
    }
};

// Values far longer than the buffer are escaped in pieces: the text is the library's, whatever
// character (well-formed, ill-formed or escaped) straddles a piece's end, and the stream never
// gets more than about the buffer at once.
TEST(JsonStreamWriter, LongValuesPrintInBoundedPieces) {
    const std::string pattern = "\xe2\x82\xac\xf0\x9f\x98\x80\"\x01\xe2\x82z\xc3\xa9\xff\\";
    for (std::size_t shift = 0; shift < pattern.size(); ++shift) {
        std::string text(shift, 'a');
        while (text.size() < 300000) {
            text += pattern;
        }
        const json document = {{"k", json::array({text})}, {"m", text}};
        LargestWrite buffer;
        std::ostream out(&buffer);
        {
            JsonStreamWriter writer(out, 65536);
            replay(document, writer, shift % 2 == 0);
        }
        ASSERT_EQ(buffer.str(), dumped(document)) << shift;
        EXPECT_LE(buffer.largest, std::size_t{65536 + 256});
    }
}

// Random bytes, biased to the ones that matter, in random shapes.
json randomDocument(std::mt19937& random, int depth) {
    const char pieces[] = {'a',    'Z',    '"',    '\\',   '\n',   '\x01', '\x1f',
                           '\x7f', '\x80', '\xbf', '\xc2', '\xc3', '\xe0', '\xe2',
                           '\xed', '\xf0', '\xf4', '\xff', ';'};
    const auto text = [&] {
        std::string t;
        const int length = static_cast<int>(random() % 8);
        for (int i = 0; i < length; ++i) {
            t += pieces[random() % sizeof(pieces)];
        }
        return t;
    };
    const unsigned kind = depth > 3 ? 2 : random() % 3;
    if (kind == 2) {
        return text();
    }
    json container = kind == 0 ? json::object() : json::array();
    const int count = static_cast<int>(random() % 4);
    for (int i = 0; i < count; ++i) {
        if (kind == 0) {
            container[text()] = randomDocument(random, depth + 1);
        } else {
            container.push_back(randomDocument(random, depth + 1));
        }
    }
    return container;
}

TEST(JsonStreamWriter, RandomDocumentsPrintAsTheLibraryDumps) {
    std::mt19937 random(26);
    for (int i = 0; i < 2000; ++i) {
        const json document = randomDocument(random, 0);
        ASSERT_EQ(streamed(document, 16, i % 2 == 0), dumped(document)) << i;
    }
}

// A value cut from a longer text, which the writer may read past the value's end: plain runs
// of every length, with bytes to escape and multi-byte characters among them, and cut
// characters at either end.
TEST(JsonStreamWriter, ValuesCutFromALongerTextPrintAsTheLibraryDumps) {
    std::mt19937 random(39);
    const char pieces[] = {'"', '\\', '\n', '\x01', '\x7f', '\xc3', '\xa9', '\xe2', '\x82', '\xff'};
    std::string line;
    while (line.size() < 4000) {
        line.append(random() % 24, 'a');
        line += pieces[random() % sizeof(pieces)];
    }
    const JsonKey key("k\"ey");
    for (int i = 0; i < 4000; ++i) {
        const std::size_t start = random() % line.size();
        const std::size_t length = std::min<std::size_t>(random() % 48, line.size() - start);
        const std::string_view text(line.data() + start, length);
        std::ostringstream out;
        {
            JsonStreamWriter writer(out, i % 2 == 0 ? 16 : 65536);
            writer.beginObject();
            writer.member(key, text, line.size() - start);
            writer.end();
        }
        ASSERT_EQ(out.str(), dumped({{"k\"ey", std::string(text)}})) << i;
    }
}

}  // namespace
}  // namespace qx
