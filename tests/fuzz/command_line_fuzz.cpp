// A whole command line through the dispatcher with every command granted, against a kit that
// answers from the input. The input is the command line, one word per line, then an empty
// line, then the agent's answers (see support/scripted_kit.h). Nothing may crash, hang, leak
// or print text that is not UTF-8, and no command may reach outside the process: lines that
// name a command which writes files, runs programs, changes services or uses the network are
// skipped, and the outside guard turns any such call that still happens into a finding.
#include "support/fuzz_build.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/command_chain.h"
#include "cli/dispatcher.h"
#include "cli/tool_main.h"
#include "commands/secret_words.h"
#include "serialization/class_registration.h"
#include "support/outside_guard.h"
#include "support/scripted_kit.h"
#include "support/text/utf8.h"

namespace {

// Words of commands and options that write files, run programs, restart services, reach the
// network or wait, and --info, whose signal thread is made once per process: a command line
// holding one of them as a word is not run (options are matched as whole words).
const char* const kDeniedWords[] = {
    "--watchdog",
    "--setbootlogs",
    "--enabledefaultlogs",
    "--restart",
    "--userinterface",
    "--update",
    "--communications",
    "--scan",
    "--cancelscan",
    "--clear",
    "--memory_mapping_output",
    "--file_traces",
    "--console_traces",
    "--wait",
    "--talveraevents",
    "--setlogpath",
    "--setloglevel",
    "--setlogsize",
    "--setlognumfiles",
    "--disablelogs",
    "--outputfile",
    "--protections",
    "--info",
};

bool isDenied(const std::vector<std::string>& words) {
    for (const std::string& word : words) {
        for (const char* denied : kDeniedWords) {
            if (word == denied) {
                return true;
            }
        }
    }
    return false;
}

// Writes nothing anywhere: the tool's documents are kept for the checks below.
struct CapturedOutput {
    CapturedOutput() : saved(std::cout.rdbuf(text.rdbuf())) {}
    ~CapturedOutput() { std::cout.rdbuf(saved); }
    std::ostringstream text;
    std::streambuf* saved;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
    qx::RegisterSerializableClasses();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::size_t split = input.find("\n\n");
    const std::string commandLine = input.substr(0, split);
    const std::string answers = split == std::string::npos ? "" : input.substr(split + 2);

    std::vector<std::string> words{"qx-tools"};
    std::istringstream lines(commandLine);
    for (std::string line; std::getline(lines, line);) {
        words.push_back(line);
    }
    if (isDenied(words)) {
        return -1;  // not added to the corpus
    }
    // Writable words, as main's: the secret words are taken off them as main takes them.
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    qx::takeSecretWords(static_cast<int>(argv.size()), argv.data());

    const qx::DispatchEnvironment environment{
        qx::processWhitelist(), qx::commandChain(),
        [&answers](const qx::CommandContext&) {
            qx::fuzz::installScriptedKit(qx::fuzz::splitAnswers(answers));
        },
        false};
    const char* refused = nullptr;
    std::string printed;
    {
        CapturedOutput output;
        qx::fuzz::armOutsideGuard();
        qx::dispatch(static_cast<int>(argv.size()), argv.data(), environment);
        qx::fuzz::removeScriptedKit();
        refused = qx::fuzz::disarmOutsideGuard();
        printed = output.text.str();
    }
    std::fflush(stdout);
    if (refused != nullptr) {
        std::fprintf(stderr, "the command line reached outside the process: %s\n", refused);
        __builtin_trap();
    }
    if (printed.empty() || !qx::isValidUtf8(printed)) {
        std::fprintf(stderr, "the tool printed %s\n", printed.empty() ? "nothing" : "non-UTF-8");
        __builtin_trap();
    }
    return 0;
}
