// File names go onto the server's command line: for any bytes, the quoted word must be
// printable ASCII that Jim Tcl (the server's interpreter) reads back as exactly those bytes,
// and the brace rule must agree with Jim's own reading of the name wrapped in braces.
#include "server/flash_commands.h"

#include <jim.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

Jim_Interp *interpreter()
{
    static Jim_Interp *interp = [] {
        Jim_Interp *created = Jim_CreateInterp();
        Jim_RegisterCoreCommands(created);
        return created;
    }();
    return interp;
}

QByteArray result_bytes(Jim_Interp *interp)
{
    int length = 0;
    const char *text = Jim_GetString(Jim_GetResult(interp), &length);
    return QByteArray(text, length);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // An absolute path, as the tool sends; a file name holds no zero byte.
    const QByteArray name =
        "/" + QByteArray(reinterpret_cast<const char *>(data), int(size)).replace('\0', '0');
    const QString quoted = flash_commands::tcl_quoted(name);
    for (const QChar c : quoted)
        if (c.unicode() < 0x20 || c.unicode() > 0x7e)
            abort();

    Jim_Interp *interp = interpreter();
    const QByteArray line = "set f " + quoted.toLatin1();
    if (Jim_Eval(interp, line.constData()) != JIM_OK || result_bytes(interp) != name)
        abort();

    // What `program` does with its file name: wrap it in braces and evaluate once more.
    const bool survives =
        Jim_Eval(interp, "eval set g \\{$f\\}") == JIM_OK && result_bytes(interp) == name;
    if (survives != flash_commands::survives_program_braces(name))
        abort();
    return 0;
}
