#include "support/system/elf_program.h"

#include <elf.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <utility>

#include "support/files/bounded_file.h"

namespace qx {

namespace {

// The kernel's bounds: program headers within one page (and 64 KiB), a loader name of 2 to
// PATH_MAX bytes with its NUL.
constexpr std::size_t kMaxProgramHeaderBytes = 65536;
constexpr std::uint64_t kMaxInterpreterBytes = 4096;

// The kernel's ELF loaders, in the order it tries them: each reads the headers in its own
// layout (class) and takes the machines it names, whatever the file's class byte says; a file
// one refuses goes on to the next. Here: this system's own, then the compatible 32-bit one
// where the architecture has it (compat may be built out, or ia32 turned off; such a start then
// fails as the kernel says, never through the shell). Like the kernel, the fields are read in
// this system's byte order: another's gives another machine.
struct KernelLoader {
    unsigned char elfClass;
    bool (*takes)(unsigned char classByte, std::uint16_t machine);
};

// 6 (EM_IAMCU to elf.h): the kernel's EM_486, which it runs as a 32-bit x86 program.
constexpr std::uint16_t kMachine486 = 6;

#if defined(__x86_64__)
constexpr bool kMachinesKnown = true;
constexpr KernelLoader kLoaders[] = {
    {ELFCLASS64, [](unsigned char, std::uint16_t machine) { return machine == EM_X86_64; }},
    // x32 (EM_X86_64 in the 32-bit layout, where configured) by its class byte too: the 64-bit
    // loader named by a 32-bit program is another machine's, not a malformed x32 file.
    {ELFCLASS32,
     [](unsigned char classByte, std::uint16_t machine) {
         return machine == EM_386 || machine == kMachine486 ||
                (machine == EM_X86_64 && classByte == ELFCLASS32);
     }},
};
#elif defined(__aarch64__)
constexpr bool kMachinesKnown = true;
constexpr KernelLoader kLoaders[] = {
    {ELFCLASS64, [](unsigned char, std::uint16_t machine) { return machine == EM_AARCH64; }},
    {ELFCLASS32, [](unsigned char, std::uint16_t machine) { return machine == EM_ARM; }},
};
#elif defined(__i386__)
constexpr bool kMachinesKnown = true;
constexpr KernelLoader kLoaders[] = {
    {ELFCLASS32, [](unsigned char,
                    std::uint16_t machine) { return machine == EM_386 || machine == kMachine486; }},
};
#elif defined(__arm__)
constexpr bool kMachinesKnown = true;
constexpr KernelLoader kLoaders[] = {
    {ELFCLASS32, [](unsigned char, std::uint16_t machine) { return machine == EM_ARM; }},
};
#else
// Elsewhere any machine, in the layout the class byte names (this system's own for one that
// is neither); a loader must then be of its program's machine.
constexpr bool kMachinesKnown = false;
constexpr bool kOwn64 = sizeof(void*) == 8;
constexpr KernelLoader kLoaders[] = {
    {ELFCLASS64,
     [](unsigned char classByte, std::uint16_t) {
         return classByte == ELFCLASS64 || (classByte != ELFCLASS32 && kOwn64);
     }},
    {ELFCLASS32,
     [](unsigned char classByte, std::uint16_t) {
         return classByte == ELFCLASS32 || (classByte != ELFCLASS64 && !kOwn64);
     }},
};
#endif

ElfProgram refused(const char* reason) {
    ElfProgram program;
    program.kind = ElfProgram::Kind::kRefused;
    program.reason = reason;
    return program;
}

// Exactly `bytes` bytes at `offset`; false where the file ends before or cannot be read.
bool readExactly(const std::string& path, std::uint64_t offset, std::size_t bytes,
                 std::string& out) {
    return readRegularFileAt(path, offset, bytes, out).ok() && out.size() == bytes;
}

// The headers as `loader` reads them; with `interpreter`, the program interpreter too (a
// loader's own is never looked at).
template <typename Header, typename ProgramHeader>
ElfProgram readHeaders(const std::string& path, const std::string& head, const KernelLoader& loader,
                       bool interpreter) {
    if (head.size() < sizeof(Header)) {
        return refused("truncated ELF header");
    }
    Header header;
    std::memcpy(&header, head.data(), sizeof header);
    if (header.e_type != ET_EXEC && header.e_type != ET_DYN) {
        return refused("ELF file that is not a program");
    }
    const std::size_t tableBytes = std::size_t{header.e_phnum} * sizeof(ProgramHeader);
    const long page = ::sysconf(_SC_PAGESIZE);
    const std::size_t maxTable =
        std::min(kMaxProgramHeaderBytes, page > 0 ? static_cast<std::size_t>(page) : 4096);
    if (header.e_phentsize != sizeof(ProgramHeader) || tableBytes == 0 || tableBytes > maxTable) {
        return refused("malformed ELF program headers");
    }
    std::string table;
    if (!readExactly(path, header.e_phoff, tableBytes, table)) {
        return refused("truncated ELF program headers");
    }
    ElfProgram program;
    program.elfClass = loader.elfClass;
    program.machine = header.e_machine;
    program.kind = ElfProgram::Kind::kStatic;
    for (std::size_t at = 0; interpreter && at < tableBytes; at += sizeof(ProgramHeader)) {
        ProgramHeader entry;
        std::memcpy(&entry, table.data() + at, sizeof entry);
        if (entry.p_type != PT_INTERP) {
            continue;
        }
        // The first one counts, as for the kernel.
        if (entry.p_filesz < 2 || entry.p_filesz > kMaxInterpreterBytes) {
            return refused("malformed ELF program interpreter");
        }
        std::string name;
        if (!readExactly(path, entry.p_offset, static_cast<std::size_t>(entry.p_filesz), name)) {
            return refused("truncated ELF program interpreter");
        }
        if (name.back() != '\0') {
            return refused("ELF program interpreter not NUL-terminated");
        }
        program.kind = ElfProgram::Kind::kInterpreter;
        program.interpreter.assign(name.c_str());
        break;
    }
    return program;
}

// The headers as `loader` reads them.
ElfProgram readAs(const std::string& path, const std::string& head, const KernelLoader& loader,
                  bool interpreter) {
    return loader.elfClass == ELFCLASS32
               ? readHeaders<Elf32_Ehdr, Elf32_Phdr>(path, head, loader, interpreter)
               : readHeaders<Elf64_Ehdr, Elf64_Phdr>(path, head, loader, interpreter);
}

// An ELF file's first bytes, with its class byte and machine, which lie at the same offsets in
// both layouts.
struct ElfIdentity {
    std::string head;
    unsigned char classByte = 0;
    std::uint16_t machine = 0;
};

// False with kUnreadable, kNotElf or kRefused in verdict where the identity cannot be had.
bool readIdentity(const std::string& path, ElfIdentity& file, ElfProgram& verdict) {
    if (!readRegularFileHead(path, sizeof(Elf64_Ehdr), file.head).ok()) {
        verdict = {};
        return false;
    }
    if (!startsAsElf(file.head)) {
        verdict.kind = ElfProgram::Kind::kNotElf;
        return false;
    }
    if (file.head.size() < offsetof(Elf32_Ehdr, e_machine) + sizeof file.machine) {
        verdict = refused("truncated ELF header");
        return false;
    }
    file.classByte = static_cast<unsigned char>(file.head[EI_CLASS]);
    std::memcpy(&file.machine, file.head.data() + offsetof(Elf32_Ehdr, e_machine),
                sizeof file.machine);
    return true;
}

}  // namespace

bool startsAsElf(std::string_view head) { return head.substr(0, SELFMAG) == ELFMAG; }

ElfProgram readElfProgram(const std::string& path) {
    ElfIdentity file;
    ElfProgram verdict;
    if (!readIdentity(path, file, verdict)) {
        return verdict;
    }
    // The first loader that takes the machine gives the reason of a refusal.
    bool taken = false;
    for (const KernelLoader& loader : kLoaders) {
        if (!loader.takes(file.classByte, file.machine)) {
            continue;
        }
        ElfProgram program = readAs(path, file.head, loader, true);
        if (program.kind != ElfProgram::Kind::kRefused) {
            return program;
        }
        if (!taken) {
            verdict = std::move(program);
            taken = true;
        }
    }
    return taken ? verdict : refused("ELF file for another machine");
}

ElfProgram readElfLoader(const std::string& path, const ElfProgram& program) {
    ElfIdentity file;
    ElfProgram verdict;
    if (!readIdentity(path, file, verdict)) {
        return verdict;
    }
    for (const KernelLoader& loader : kLoaders) {
        if (loader.elfClass != program.elfClass) {
            continue;
        }
        if (!loader.takes(file.classByte, file.machine) ||
            (!kMachinesKnown && file.machine != program.machine)) {
            break;
        }
        return readAs(path, file.head, loader, false);
    }
    return refused("ELF file for another machine");
}

}  // namespace qx
