#pragma once
// tovrelctl's help: the description and epilogue of --help, and each
// command's usage ("tovrelctl help COMMAND", "tovrelctl COMMAND --help").

#include <string>

#include "cli/Job.h"

namespace tovrel::cli {

extern const char* const kDescription;
extern const char* const kEpilogue;

struct CommandHelp {
    Command command;
    const char* usage;
    const char* text;
};

const CommandHelp* HelpOf(Command command);
std::string CommandUsage(Command command);

}  // namespace tovrel::cli
