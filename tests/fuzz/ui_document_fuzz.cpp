// The user-interface file: arbitrary bytes deciphered as ui.dat is read, and arbitrary
// deciphered text, each made the document the debug-traces command edits, edited with arbitrary
// trace areas and written out as the command writes it. Nothing may crash, read outside its
// buffers or leak; whatever document is edited must print.
#include "support/fuzz_build.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/ui_trace_areas.h"
#include "commands/user_interface_document.h"
#include "support/files/file_helpers.h"
#include "support/private_folder.h"
#include "support/records.h"

namespace {

void editAndPrint(const std::string& text, const std::string& path, const std::string& areas) {
    nlohmann::json document = qx::uiDocumentFromText(text, path);
    qx::applyUiDebugTraces(document, qx::parseUiTraceAreas(areas), !areas.empty());
    document.dump(4, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

// Input: ui.dat bytes, 0x1E, deciphered text, 0x1E, the --areas text.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto records = qx::fuzz::takeRecords(data, size, 3);
    // A key of the test's own: the file's bytes are what the fuzzer chose either way.
    const std::vector<unsigned char> key(16, 0x5a);
    const std::string path = qx::fuzz::writePrivateFile("ui.dat", records[0]);
    std::vector<char> deciphered;
    qx::RewrittenFile file;
    if (qx::readEncryptedFile(file, path, key, deciphered) && !deciphered.empty()) {
        editAndPrint(std::string(deciphered.data(), deciphered.size()), path, records[2]);
    }
    editAndPrint(records[1], path, records[2]);
    return 0;
}
