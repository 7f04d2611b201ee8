#include "support/system/elf_program.h"

#include <elf.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "support/files/bounded_file.h"

namespace qx {

namespace {

// The kernel's bounds: program headers within one page (and 64 KiB), a loader name of 2 to
// PATH_MAX bytes with its NUL.
constexpr std::size_t kMaxProgramHeaderBytes = 65536;
constexpr std::uint64_t kMaxInterpreterBytes = 4096;

// The class and machine pairs this system's kernel runs: its own, and the compatible 32-bit
// ones where the architecture has them (compat may be built out; such a start then fails as
// the kernel says, never through the shell). Elsewhere any machine. Like the kernel, the
// fields are read in this system's byte order: another's gives another machine.
bool machineRuns(unsigned char elfClass, std::uint16_t machine) {
#if defined(__x86_64__)
    return (elfClass == ELFCLASS64 && machine == EM_X86_64) ||
           (elfClass == ELFCLASS32 && (machine == EM_386 || machine == EM_X86_64));
#elif defined(__aarch64__)
    return (elfClass == ELFCLASS64 && machine == EM_AARCH64) ||
           (elfClass == ELFCLASS32 && machine == EM_ARM);
#elif defined(__i386__)
    return elfClass == ELFCLASS32 && machine == EM_386;
#elif defined(__arm__)
    return elfClass == ELFCLASS32 && machine == EM_ARM;
#else
    (void)elfClass;
    (void)machine;
    return true;
#endif
}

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

template <typename Header, typename ProgramHeader>
ElfProgram readHeaders(const std::string& path, const std::string& head, unsigned char elfClass) {
    if (head.size() < sizeof(Header)) {
        return refused("truncated ELF header");
    }
    Header header;
    std::memcpy(&header, head.data(), sizeof header);
    // The machine first, which says more of a file of another byte order.
    if (!machineRuns(elfClass, header.e_machine)) {
        return refused("ELF file for another machine");
    }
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
    program.elfClass = elfClass;
    program.machine = header.e_machine;
    program.kind = ElfProgram::Kind::kStatic;
    for (std::size_t at = 0; at < tableBytes; at += sizeof(ProgramHeader)) {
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

}  // namespace

bool startsAsElf(std::string_view head) { return head.substr(0, SELFMAG) == ELFMAG; }

ElfProgram readElfProgram(const std::string& path) {
    std::string head;
    if (!readRegularFileHead(path, sizeof(Elf64_Ehdr), head).ok()) {
        return {};
    }
    if (!startsAsElf(head)) {
        ElfProgram program;
        program.kind = ElfProgram::Kind::kNotElf;
        return program;
    }
    if (head.size() < EI_NIDENT) {
        return refused("truncated ELF header");
    }
    // The kernel's own loader takes a class byte that is neither as its own layout.
    const bool layout32 =
        head[EI_CLASS] == ELFCLASS32 || (head[EI_CLASS] != ELFCLASS64 && sizeof(void*) == 4);
    return layout32 ? readHeaders<Elf32_Ehdr, Elf32_Phdr>(path, head, ELFCLASS32)
                    : readHeaders<Elf64_Ehdr, Elf64_Phdr>(path, head, ELFCLASS64);
}

}  // namespace qx
