// Arbitrary bytes read as an event file: the first byte picks a filter, the rest is the file's
// text. The streaming namer and writer must print exactly what the plain rules, held in maps
// and printed by the JSON library, print for the same text.
#include "support/fuzz_build.h"

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "commands/event_files.h"
#include "commands/event_reference.h"
#include "support/json/json_stream_writer.h"

namespace {

const std::pair<const char*, const char*> kFilters[] = {
    {"", ""},           {"Event", "22"},          {"EventOrigin", "o"},     {"Timestamp", ""},
    {"Timestamp", "x"}, {"INVALID_FIELD_11", ""}, {"INVALID_ORIGIN5", "a"}, {"A", ""},
    {"zz", ""},
};

constexpr char kFileName[] = "templog.o_1.log_rts";

std::string streamed(std::string_view text, const std::string& filterName,
                     const std::string& filterValue) {
    std::ostringstream out;
    qx::JsonStreamWriter writer(out, 32);
    qx::EventNamer namer(filterName, filterValue);
    writer.beginObject();
    bool fileOpen = false;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        end = end == std::string_view::npos ? text.size() : end;
        if (namer.name(text.substr(start, end - start), "o")) {
            if (!fileOpen) {
                writer.key(kFileName);
                writer.beginArray();
                fileOpen = true;
            }
            namer.write(writer);
        }
        start = end + 1;
    }
    if (fileOpen) {
        writer.end();
    }
    writer.end();
    writer.flush();
    return out.str();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const auto& filter = kFilters[data[0] % (sizeof(kFilters) / sizeof(kFilters[0]))];
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    const nlohmann::json expected =
        qx::test::referenceDocument(text, kFileName, "o", filter.first, filter.second);
    if (streamed(text, filter.first, filter.second) !=
        expected.dump(2, ' ', false, nlohmann::json::error_handler_t::replace)) {
        __builtin_trap();
    }
    return 0;
}
