// Saves one file through the project's atomic writers, for the interrupted-write tests:
//   atomic_writer_probe raw <path> <content>       the whole-file writer
//   atomic_writer_probe json <path> <key> <value>  the JSON configuration file: load, set
//                                                  "Settings.<key>", save
// Exit status 0 when the save succeeded, 1 when it failed, 2 on a wrong command line.
#include <cstring>
#include <string>

#include "support/files/atomic_file.h"
#include "support/files/json_config_file.h"

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "raw") == 0) {
        return qx::writeFileAtomically(argv[2], argv[3]) ? 0 : 1;
    }
    if (argc == 5 && std::strcmp(argv[1], "json") == 0) {
        qx::CJsonConfigFile file;
        if (!file.load(argv[2])) {
            return 1;
        }
        file.setString("Settings", argv[3], argv[4]);
        return file.save() ? 0 : 1;
    }
    return 2;
}
