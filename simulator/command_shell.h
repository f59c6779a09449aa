// The server's command language: Jim Tcl, with the server's commands registered from tables
// of {name, usage, handler}, and a line runner that reports a command line's outcome the way
// the real server does (result text, error message, or the end of the session).
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

struct Jim_Interp;
struct Jim_Obj;

namespace qzsim {

class DebugServer;

// What a handler returns. These are the real server's error numbers, and Jim receives them as
// the command's return code, so `catch {mdb 0 zz}` yields -603 here as there.
enum Status : int {
    Ok = 0,
    // A Tcl error raised the way the server's own script procedures raise theirs.
    ScriptError = 1,
    Fail = -4,
    CloseConnection = -600,
    SyntaxError = -601,
    ArgumentInvalid = -603,
};

// One call of a command: its full name, the words after it, and the result it leaves behind
// (what the caller prints on success, the error message on failure).
struct CommandCall {
    DebugServer &server;
    std::string name;
    std::vector<std::string> args;
    std::string result;
};

using Handler = Status (*)(CommandCall &call);

struct CommandRow {
    const char *name;  // a word, or a group word and a subcommand: "flash info"
    const char *usage; // the argument synopsis that help and usage errors print
    Handler handler;
};

// One entry of a Tcl stack trace, innermost first: the procedure, its file and line.
struct TraceEntry {
    std::string procedure;
    std::string file;
    int line;
};

class CommandShell {
public:
    explicit CommandShell(DebugServer &server);
    ~CommandShell();
    CommandShell(const CommandShell &) = delete;
    CommandShell &operator=(const CommandShell &) = delete;

    void add_table(const std::vector<CommandRow> &rows);
    // Takes a command away (the fuzzer removes those that reach outside the process).
    void remove_command(const std::string &name);

    struct Outcome {
        enum Kind { Ok, Error, Close } kind;
        // Ok: what the one who sent the line sees (the result and a line end, or nothing).
        std::string text;
    };
    // Runs one client or configuration line. An error message goes to the log, as there.
    Outcome run_line(const std::string &line);

    // Evaluates a script inside the line that runs now; the Jim code, result in result().
    int eval(const std::string &script);
    std::string result() const;

    // Makes message the Tcl error of the running call, with the given stack trace, as if a
    // procedure of the server's startup script had raised it. Returns ScriptError.
    Status raise(CommandCall &call, const std::string &message,
                 const std::vector<TraceEntry> &trace);

    // The usage lines of every row whose full name contains pattern, sorted by name, a
    // subcommand indented under its group; an empty pattern lists every row.
    std::string usage_lines(const std::string &pattern) const;

    Jim_Interp *jim() { return interp_; }

private:
    struct Group {
        CommandShell *shell;
        std::string word;
    };
    static int dispatch(Jim_Interp *interp, int argc, Jim_Obj *const *argv);
    int call_row(const CommandRow &row, std::vector<std::string> args);
    const CommandRow *find_row(const std::string &name) const;
    void load_startup_script();

    DebugServer &server_;
    Jim_Interp *interp_;
    std::vector<CommandRow> rows_;
    std::vector<std::unique_ptr<Group>> groups_;
    // Where the command that runs now records its status for the line runner; a finished
    // line leaves none behind (see run_line).
    int *status_slot_ = nullptr;
};

} // namespace qzsim
