#include "command.h"
#include "commands.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include <dlfcn.h>

using namespace Tool;

namespace {
bool isFileCommand(const char *name)
{
    const auto commands = fileCommands();
    return std::strcmp(name, "--version") == 0 || std::any_of(commands.begin(), commands.end(), [name](const Command &c) {
               return std::strcmp(name, c.name) == 0;
           });
}

/** Runs the command line in the library of all the other commands, which is found on the program's
 *  run path as the libraries are. */
int runMapCommand(int argc, char **argv)
{
    void *library = ::dlopen(VANTREL_MAP_COMMANDS, RTLD_NOW | RTLD_LOCAL);
    const auto entry = library ? reinterpret_cast<MapCommandsEntry>(::dlsym(library, MapCommandsEntryName)) : nullptr;
    if (!entry) {
        std::fprintf(stderr, "vantrel: cannot load the map commands: %s\n", ::dlerror());
        return BadInput;
    }
    // the library stays loaded: what it registered with Qt lives until the process ends
    return entry(argc, argv);
}
}

int main(int argc, char **argv)
{
    // reading and writing files needs neither the map library nor its GUI dependencies, whose
    // loading alone would take longer than converting a city
    if (argc < 2 || !isFileCommand(argv[1])) {
        return runMapCommand(argc, argv);
    }
    QCoreApplication app(argc, argv);
    return run(argc, argv, fileCommands());
}
