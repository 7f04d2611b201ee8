// A service manager's program file on arbitrary bytes, read as the kernel reads it before it
// runs the file: its "#!" line and, for an ELF file, its headers and the loader they name.
// Nothing may crash, read outside its buffers, hang or leak; names stay within the kernel's
// bounds.
#include "support/fuzz_build.h"

#include <cstddef>
#include <cstdint>
#include <string>

#include "support/finding.h"
#include "support/private_folder.h"
#include "support/system/elf_program.h"
#include "support/system/interpreter_line.h"

using qx::fuzz::check;

// Input: the file's bytes.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string content(reinterpret_cast<const char*>(data), size);
    const qx::InterpreterLine line = qx::parseInterpreterLine(content);
    check(line.interpreter.size() < qx::kInterpreterLineBytes);
    check(!line.argument || line.argument->size() < qx::kInterpreterLineBytes);

    const std::string path = qx::fuzz::writePrivateFile("program", content);
    const qx::ElfProgram program = qx::readElfProgram(path);
    check((program.kind == qx::ElfProgram::Kind::kNotElf) != qx::startsAsElf(content));
    check(program.interpreter.size() < 4096);
    check(program.kind == qx::ElfProgram::Kind::kInterpreter || program.interpreter.empty());
    check((program.kind == qx::ElfProgram::Kind::kRefused) != program.reason.empty());
    return 0;
}
