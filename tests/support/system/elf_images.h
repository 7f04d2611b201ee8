// Tiny ELF images for the tests of what the kernel runs: a header, one program header and the
// program interpreter's name, of this system's own class and machine unless a row says
// otherwise. Never run to their end: they have no code.
#pragma once

#include <elf.h>
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "testsupport/temp_dir.h"

namespace qx::test {

struct ElfImage {
    unsigned char elfClass = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;  // its layout
    std::optional<unsigned char> classByte;  // EI_CLASS when not the layout's own
    std::uint16_t machine = 0;               // 0: the test binary's own
    std::uint16_t type = ET_DYN;
    std::uint16_t programHeaderSize = 0;  // 0: the class's own
    // The bytes PT_INTERP points at (the NUL is the row's to give); none: a static program.
    std::optional<std::string> interpreter;
    // PT_INTERP's size when not the bytes' own.
    std::optional<std::uint64_t> interpreterSize;
    // The bytes a second PT_INTERP after the first points at; none: a single one.
    std::optional<std::string> secondInterpreter;
    std::size_t cutAt = std::string::npos;  // the file ends there
};

// The test binary's own e_machine, as the kernel ran it.
inline std::uint16_t ownMachine() {
    const std::string self = readFile("/proc/self/exe");
    std::uint16_t machine = 0;
    std::memcpy(&machine, self.data() + offsetof(Elf64_Ehdr, e_machine), sizeof machine);
    return machine;
}

template <typename Header, typename ProgramHeader>
std::string elfImageOfClass(const ElfImage& image) {
    Header header{};
    std::memcpy(header.e_ident, ELFMAG, SELFMAG);
    header.e_ident[EI_CLASS] = image.classByte.value_or(image.elfClass);
    header.e_ident[EI_DATA] = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? ELFDATA2LSB : ELFDATA2MSB;
    header.e_ident[EI_VERSION] = EV_CURRENT;
    header.e_type = image.type;
    header.e_machine = image.machine != 0 ? image.machine : ownMachine();
    header.e_version = EV_CURRENT;
    header.e_phoff = sizeof(Header);
    header.e_ehsize = sizeof(Header);
    header.e_phentsize =
        image.programHeaderSize != 0 ? image.programHeaderSize : sizeof(ProgramHeader);
    header.e_phnum = image.secondInterpreter ? 2 : 1;
    ProgramHeader entry{};
    entry.p_type = image.interpreter ? PT_INTERP : PT_NULL;
    entry.p_offset = sizeof(Header) + header.e_phnum * sizeof(ProgramHeader);
    const std::string name = image.interpreter.value_or("");
    entry.p_filesz = image.interpreterSize.value_or(name.size());
    entry.p_memsz = entry.p_filesz;
    std::string bytes(reinterpret_cast<const char*>(&header), sizeof header);
    bytes.append(reinterpret_cast<const char*>(&entry), sizeof entry);
    if (image.secondInterpreter) {
        ProgramHeader second{};
        second.p_type = PT_INTERP;
        second.p_offset = entry.p_offset + name.size();
        second.p_filesz = image.secondInterpreter->size();
        second.p_memsz = second.p_filesz;
        bytes.append(reinterpret_cast<const char*>(&second), sizeof second);
    }
    bytes += name + image.secondInterpreter.value_or("");
    return bytes.substr(0, image.cutAt);
}

inline std::string elfImage(const ElfImage& image) {
    return image.elfClass == ELFCLASS32 ? elfImageOfClass<Elf32_Ehdr, Elf32_Phdr>(image)
                                        : elfImageOfClass<Elf64_Ehdr, Elf64_Phdr>(image);
}

// The other class than this system's own.
inline unsigned char otherClass() { return sizeof(void*) == 8 ? ELFCLASS32 : ELFCLASS64; }

// A program whose PT_INTERP names `loader`, written executable at dir/relative.
inline std::string writeElfProgram(const TempDir& dir, const std::string& relative,
                                   const std::string& loader) {
    ElfImage image;
    image.interpreter = loader + std::string(1, '\0');
    const std::string path = dir.write(relative, elfImage(image));
    ::chmod(path.c_str(), 0755);
    return path;
}

}  // namespace qx::test
