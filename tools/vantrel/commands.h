// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include "command.h"

#include <vector>

namespace Tool {

// One factory per subcommand, each in its own file.
Command infoCommand();
Command convertCommand();
Command catCommand();
Command styleCommand();
Command levelsCommand();
Command tileCommand();
Command loadCommand();
Command renderCommand();
Command pickCommand();
Command platformsCommand();
Command gatesCommand();
Command equipmentCommand();
Command amenitiesCommand();
Command describeCommand();

/** The commands that only read and write OSM files, which the program runs itself. */
inline std::vector<Command> fileCommands()
{
    return {infoCommand(), convertCommand(), catCommand()};
}

/** Entry point of the library of all commands: runs the command line as the program would. */
using MapCommandsEntry = int (*)(int argc, char **argv);
constexpr char MapCommandsEntryName[] = "vantrelRunMapCommand";

inline std::vector<Command> allCommands()
{
    return {
        infoCommand(),   convertCommand(), catCommand(),       styleCommand(), levelsCommand(),    tileCommand(),      loadCommand(),
        renderCommand(), pickCommand(),    platformsCommand(), gatesCommand(), equipmentCommand(), amenitiesCommand(), describeCommand(),
    };
}

}
