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
    // kStatic and kInterpreter: the layout the kernel's loader that takes it reads it in
    // (ELFCLASS32 or ELFCLASS64, whatever its class byte says), and its e_machine.
    unsigned char elfClass = 0;
    std::uint16_t machine = 0;
};

// The file as the kernel reads it when it is run: by the first of its ELF loaders (its own,
// then a compatible 32-bit one) that takes the file's machine and its headers.
ElfProgram readElfProgram(const std::string& path);

// The file at path as the kernel reads it as the loader `program` names: by the same ELF loader
// as `program`, which must take its machine; its own program interpreter is not read (kStatic
// stands for any loader that passes).
ElfProgram readElfLoader(const std::string& path, const ElfProgram& program);

}  // namespace qx
