// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "command.h"
#include "commands.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include <string>
#include <string_view>

#include <dlfcn.h>
#include <link.h>
#include <malloc.h>

using namespace Tool;

namespace {
bool isFileCommand(const char *name)
{
    const auto commands = fileCommands();
    return std::strcmp(name, "--version") == 0 || std::any_of(commands.begin(), commands.end(), [name](const Command &c) {
               return std::strcmp(name, c.name) == 0;
           });
}

/** The directory of the loaded gralic library, where the library of the other commands is
 *  installed and built too; empty if not found. */
std::string libraryDirectory()
{
    std::string directory;
    dl_iterate_phdr(
        [](dl_phdr_info *info, std::size_t, void *data) {
            const std::string_view path(info->dlpi_name ? info->dlpi_name : "");
            const auto slash = path.rfind('/');
            if (slash == std::string_view::npos || !path.substr(slash + 1).starts_with("libgralic.so")) {
                return 0;
            }
            *static_cast<std::string *>(data) = path.substr(0, slash + 1);
            return 1;
        },
        &directory);
    return directory;
}

/** Runs the command line in the library of all the other commands. It is opened by its path: a
 *  search along the program's run path would fail where a sanitizer stands in for dlopen(). */
int runMapCommand(int argc, char **argv)
{
    const auto path = libraryDirectory() + VANTREL_MAP_COMMANDS;
    void *library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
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
    // the readers' threads grow their heaps a few pages at a time by default, and each step
    // stalls every thread's page faults; larger steps reserve address space, not memory
    mallopt(M_TOP_PAD, 8 << 20);
    QCoreApplication app(argc, argv);
    return run(argc, argv, fileCommands());
}
