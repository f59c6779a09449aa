// qzvade's command table: each command a unit in a file of its own beside this one, with its
// options, checks, operations and report; here one line each, in the order of the help.
#include "cli/command_line.h"

namespace cli {
namespace commands {

CommandRow program_command();
CommandRow verify_command();
CommandRow erase_command();
CommandRow read_command();
CommandRow write_command();
CommandRow options_command();
CommandRow probes_command();
CommandRow record_command();
CommandRow serials_command();
CommandRow auto_command();
CommandRow halt_command();
CommandRow resume_command();
CommandRow reset_command();

} // namespace commands

const QVector<CommandRow> &command_table()
{
    using namespace commands;
    // clang-format off
    static const QVector<CommandRow> rows{
        program_command(),
        verify_command(),
        erase_command(),
        read_command(),
        write_command(),
        options_command(),
        probes_command(),
        record_command(),
        serials_command(),
        auto_command(),
        halt_command(),
        resume_command(),
        reset_command(),
    };
    // clang-format on
    return rows;
}

} // namespace cli
