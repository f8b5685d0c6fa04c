#pragma once

#include "command.h"

#include <vector>

namespace Tool {

// One factory per subcommand, each in its own file.
Command infoCommand();

inline std::vector<Command> allCommands()
{
    return {
        infoCommand(),
    };
}

}
