// ELF headers read as the kernel reads them, checked against the kernel itself.
#include "support/system/elf_program.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "support/system/elf_images.h"
#include "support/system/program_lookup.h"
#include "testsupport/temp_dir.h"

namespace qx {
namespace {

using ElfKind = ElfProgram::Kind;
using test::ElfImage;
using test::elfImage;

// The kernel's answer to running the file: 0 once it ran (it then dies at once: the image has
// no code), else the errno of the exec.
int kernelVerdict(const std::string& path) {
    char* const argv[] = {const_cast<char*>(path.c_str()), nullptr};
    char* const noEnvironment[] = {nullptr};
    pid_t child = 0;
    const int spawned = ::posix_spawn(&child, path.c_str(), nullptr, nullptr, argv, noEnvironment);
    if (spawned == 0) {
        int status = 0;
        ::waitpid(child, &status, 0);
    }
    return spawned;
}

TEST(ElfProgram, ReadsTheHeadersAsTheKernelDoes) {
    test::TempDir dir;
    const auto with = [](auto change) {
        ElfImage image;
        image.interpreter = std::string("/qx/no/such/ld.so\0", 18);
        change(image);
        return elfImage(image);
    };
    const std::uint16_t otherMachine = test::ownMachine() == EM_X86_64 ? EM_AARCH64 : EM_X86_64;
    const std::uint16_t compatMachine = test::ownMachine() == EM_AARCH64 ? EM_ARM : EM_386;
    // kNotRun: not an ELF file, not compared.
    constexpr int kNotRun = -1;
    struct Case {
        const char* what;
        std::string content;
        ElfKind kind;
        std::string text;  // the loader, or the reason
        int kernel;        // the errno of the kernel's exec, 0 once it ran
        // The kernel's configuration may decide otherwise: compat support built out, an
        // emulator registered with binfmt_misc.
        bool configured = false;
    };
    const Case cases[] = {
        {"static", elfImage({}), ElfKind::kStatic, "", 0},
        {"loader", with([](ElfImage&) {}), ElfKind::kInterpreter, "/qx/no/such/ld.so", ENOENT},
        {"relative loader", with([](ElfImage& i) { i.interpreter = std::string("ld.so\0", 6); }),
         ElfKind::kInterpreter, "ld.so", ENOENT},
        // Up to the first NUL, as the kernel opens it.
        {"NUL inside the name",
         with([](ElfImage& i) { i.interpreter = std::string("/qx/a\0b\0", 8); }),
         ElfKind::kInterpreter, "/qx/a", ENOENT},
        {"32-bit program of a compatible machine", with([&](ElfImage& i) {
             i.elfClass = ELFCLASS32;
             i.machine = compatMachine;
         }),
         ElfKind::kInterpreter, "/qx/no/such/ld.so", ENOENT, true},
        {"a script", "#!/bin/sh\n", ElfKind::kNotElf, "", kNotRun},
        {"empty", "", ElfKind::kNotElf, "", kNotRun},
        {"magic only", ELFMAG, ElfKind::kRefused, "truncated ELF header", ENOEXEC},
        {"header cut", with([](ElfImage& i) { i.cutAt = 40; }), ElfKind::kRefused,
         "truncated ELF header", ENOEXEC},
        {"program headers cut", with([](ElfImage& i) { i.cutAt = sizeof(Elf64_Ehdr) + 10; }),
         ElfKind::kRefused, "truncated ELF program headers", ENOEXEC},
        {"program header of another size",
         with([](ElfImage& i) { i.programHeaderSize = sizeof(Elf64_Phdr) + 8; }), ElfKind::kRefused,
         "malformed ELF program headers", ENOEXEC},
        {"another machine", with([&](ElfImage& i) { i.machine = otherMachine; }), ElfKind::kRefused,
         "ELF file for another machine", ENOEXEC, true},
        // Read in the layout of the kernel's loader that takes the machine, whatever the class
        // byte says.
        {"unknown class", with([](ElfImage& i) { i.classByte = 7; }), ElfKind::kInterpreter,
         "/qx/no/such/ld.so", ENOENT},
        {"class byte of the other class",
         with([](ElfImage& i) { i.classByte = test::otherClass(); }), ElfKind::kInterpreter,
         "/qx/no/such/ld.so", ENOENT},
        {"32-bit program of a compatible machine with the 64-bit class byte",
         with([&](ElfImage& i) {
             i.elfClass = ELFCLASS32;
             i.classByte = ELFCLASS64;
             i.machine = compatMachine;
         }),
         ElfKind::kInterpreter, "/qx/no/such/ld.so", ENOENT, true},
        // 6, the 486's number to the kernel, which takes it as a 32-bit x86 program.
        {"32-bit program of the 486", with([&](ElfImage& i) {
             i.elfClass = ELFCLASS32;
             i.machine = test::ownMachine() == EM_AARCH64 ? EM_ARM : 6;
         }),
         ElfKind::kInterpreter, "/qx/no/such/ld.so", ENOENT, true},
        {"an object file", with([](ElfImage& i) { i.type = ET_REL; }), ElfKind::kRefused,
         "ELF file that is not a program", ENOEXEC},
        {"loader name not NUL-terminated",
         with([](ElfImage& i) { i.interpreter = "/qx/no/such/ld.so"; }), ElfKind::kRefused,
         "ELF program interpreter not NUL-terminated", ENOEXEC},
        {"loader name of one byte", with([](ElfImage& i) { i.interpreter = std::string(1, '\0'); }),
         ElfKind::kRefused, "malformed ELF program interpreter", ENOEXEC},
        {"loader name too long",
         with([](ElfImage& i) { i.interpreter = "/" + std::string(4095, 'l') + '\0'; }),
         ElfKind::kRefused, "malformed ELF program interpreter", ENOEXEC},
        {"loader name cut by the file's end", with([](ElfImage& i) { i.interpreterSize = 400; }),
         ElfKind::kRefused, "truncated ELF program interpreter", EIO},
        {"loader name far beyond the file's end",
         with([](ElfImage& i) { i.interpreterSize = ~std::uint64_t{0}; }), ElfKind::kRefused,
         "malformed ELF program interpreter", ENOEXEC},
        // Of two PT_INTERP headers the first counts, as the kernel reads no further.
        {"two loaders", with([](ElfImage& i) { i.secondInterpreter = std::string("/qx/b\0", 6); }),
         ElfKind::kInterpreter, "/qx/no/such/ld.so", ENOENT},
        {"two loaders, the first malformed", with([](ElfImage& i) {
             i.interpreter = std::string(1, '\0');
             i.secondInterpreter = std::string("/qx/no/such/ld.so\0", 18);
         }),
         ElfKind::kRefused, "malformed ELF program interpreter", ENOEXEC},
        {"two loaders, the second malformed",
         with([](ElfImage& i) { i.secondInterpreter = std::string(1, '\0'); }),
         ElfKind::kInterpreter, "/qx/no/such/ld.so", ENOENT},
    };
    // A relative loader would be looked for here.
    const test::WorkingFolder here(dir.path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir.write("program", c.content);
        ASSERT_EQ(::chmod(path.c_str(), 0755), 0);
        const ElfProgram program = readElfProgram(path);
        EXPECT_EQ(program.kind, c.kind);
        EXPECT_EQ(program.kind == ElfKind::kInterpreter ? program.interpreter : program.reason,
                  c.kind == ElfKind::kRefused || c.kind == ElfKind::kInterpreter ? c.text : "");
        if (c.kernel == kNotRun) {
            continue;
        }
        const int kernel = kernelVerdict(path);
        if (c.configured && kernel != c.kernel) {
            continue;
        }
        EXPECT_EQ(kernel, c.kernel) << std::strerror(kernel);
    }
    EXPECT_EQ(readElfProgram(dir.file("absent")).kind, ElfKind::kUnreadable);
    EXPECT_EQ(readElfProgram(dir.path()).kind, ElfKind::kUnreadable);
}

// The loader an ELF program names is read as the kernel reads it for that program: by the
// same kernel loader, which goes by the machine and not by the class byte, and whose own
// program interpreter is never looked at. The verdict before the start is the kernel's.
TEST(ElfProgram, LoaderIsJudgedAsTheKernelJudgesIt) {
    test::TempDir dir;
    const std::uint16_t compatMachine = test::ownMachine() == EM_AARCH64 ? EM_ARM : EM_386;
    struct Case {
        const char* what;
        std::string loader;  // the loader's content
        int kernel;          // the errno of the program's exec, 0 once it ran
        // The start check's reason after "loader <path>: "; empty: it passes.
        std::string problem;
    };
    const auto loader = [](auto change) {
        ElfImage image;
        change(image);
        return elfImage(image);
    };
    const Case cases[] = {
        {"static", loader([](ElfImage&) {}), 0, ""},
        {"class byte of the other class",
         loader([](ElfImage& i) { i.classByte = test::otherClass(); }), 0, ""},
        {"class byte of no class", loader([](ElfImage& i) { i.classByte = ELFCLASSNONE; }), 0, ""},
        {"a program interpreter the kernel would refuse in a program",
         loader([](ElfImage& i) { i.interpreter = std::string(1, '\0'); }), 0, ""},
        {"a compatible machine's", loader([&](ElfImage& i) {
             i.elfClass = ELFCLASS32;
             i.machine = compatMachine;
         }),
         ELIBBAD, "ELF file for another machine"},
        {"a compatible machine's in this system's layout",
         loader([&](ElfImage& i) { i.machine = compatMachine; }), ELIBBAD,
         "ELF file for another machine"},
        {"program headers of another size",
         loader([](ElfImage& i) { i.programHeaderSize = sizeof(Elf64_Phdr) + 8; }), ELIBBAD,
         "malformed ELF program headers"},
        {"empty", "", EIO, "not an ELF file"},
    };
    const std::string loaderPath = dir.file("loader");
    const std::string program = test::writeElfProgram(dir, "program", loaderPath);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dir.write("loader", c.loader);
        ASSERT_EQ(::chmod(loaderPath.c_str(), 0755), 0);
        std::string problem;
        EXPECT_EQ(interpretersCanRun(program, &problem), c.problem.empty());
        EXPECT_EQ(problem,
                  c.problem.empty() ? "" : program + ": loader " + loaderPath + ": " + c.problem);
        const int kernel = kernelVerdict(program);
        EXPECT_EQ(kernel, c.kernel) << std::strerror(kernel);
    }
    // A 32-bit program naming this system's own loader: another machine's to the kernel's
    // 32-bit loader (which may be built out: the program is then refused itself).
    if (test::otherClass() == ELFCLASS32) {
        dir.write("loader", elfImage({}));
        ElfImage compat;
        compat.elfClass = ELFCLASS32;
        compat.machine = compatMachine;
        compat.interpreter = loaderPath + '\0';
        const std::string compatProgram = dir.write("compat-program", elfImage(compat));
        ASSERT_EQ(::chmod(compatProgram.c_str(), 0755), 0);
        std::string problem;
        EXPECT_FALSE(interpretersCanRun(compatProgram, &problem));
        EXPECT_EQ(problem,
                  compatProgram + ": loader " + loaderPath + ": ELF file for another machine");
        const int kernel = kernelVerdict(compatProgram);
        EXPECT_TRUE(kernel == ELIBBAD || kernel == ENOEXEC) << std::strerror(kernel);
    }
}

}  // namespace
}  // namespace qx
