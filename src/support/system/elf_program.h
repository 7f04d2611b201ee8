// An ELF program's headers as the kernel reads them when the file is run: whether this system
// runs such a file, and the program interpreter (the loader, PT_INTERP) it names. Read bounded
// from a file opened without blocking; a malformed or cut file gives a verdict, never a crash.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qx {

// The file's first bytes are the ELF magic: the kernel's ELF loader, and no other, takes it.
bool startsAsElf(std::string_view head);

struct ElfProgram {
    enum class Kind {
        kUnreadable,  // the file cannot be read
        kNotElf,      // no ELF magic
        // An ELF file the kernel will not run: another machine's, not a program, or headers it
        // refuses (ENOEXEC; EIO for a loader name cut by the file's end).
        kRefused,
        kStatic,       // runs by itself: no program interpreter
        kInterpreter,  // the kernel starts `interpreter` to load it
    };
    Kind kind = Kind::kUnreadable;
    // kInterpreter: the loader's path, up to its NUL, as the kernel opens it (a relative one
    // from the working folder).
    std::string interpreter;
    std::string reason;  // kRefused: why, as "ELF file for another machine"
    // kStatic and kInterpreter: its ELFCLASS and e_machine, which its loader's must equal.
    unsigned char elfClass = 0;
    std::uint16_t machine = 0;
};

ElfProgram readElfProgram(const std::string& path);

}  // namespace qx
