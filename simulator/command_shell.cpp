#include "command_shell.h"

#include "debug_server.h"

#include <jim.h>

#include <algorithm>

namespace qzsim {

namespace {

std::string text_of(Jim_Obj *obj)
{
    int length = 0;
    const char *text = Jim_GetString(obj, &length);
    return std::string(text, static_cast<size_t>(length));
}

// Evaluates text (any bytes) as a script; Jim keeps the parsed form on the object, so the
// object is held for the length of the call.
int eval_text(Jim_Interp *interp, const std::string &text)
{
    Jim_Obj *script = Jim_NewStringObj(interp, text.data(), static_cast<int>(text.size()));
    Jim_IncrRefCount(script);
    const int code = Jim_EvalObj(interp, script);
    Jim_DecrRefCount(interp, script);
    return code;
}

// Procedures the real server defines in Tcl. `script` sits on the lines where the real
// startup script has it, so that an error in a configuration file carries the same trace.
const int script_proc_line = 27;
const char script_proc[] = "proc script {name} {\n"
                           "    uplevel #0 [list source [find $name]]\n"
                           "}\n";
const char hook_procs[] = "proc _run_post_init_commands {} {\n"
                          "    if {[info exists ::post_init_commands]} {\n"
                          "        foreach command $::post_init_commands { eval $command }\n"
                          "    }\n"
                          "}\n"
                          "proc _run_pre_shutdown_commands {} {\n"
                          "    if {[info exists ::pre_shutdown_commands]} {\n"
                          "        foreach command $::pre_shutdown_commands { eval $command }\n"
                          "    }\n"
                          "}\n";
const char startup_file[] = "embedded:startup.tcl";

} // namespace

CommandShell::CommandShell(DebugServer &server) : server_(server), interp_(Jim_CreateInterp())
{
    Jim_RegisterCoreCommands(interp_);
    Jim_InitStaticExtensions(interp_);
    load_startup_script();
}

CommandShell::~CommandShell()
{
    Jim_FreeInterp(interp_);
}

void CommandShell::load_startup_script()
{
    Jim_EvalSource(interp_, startup_file, script_proc_line, script_proc);
    Jim_EvalSource(interp_, startup_file, 1, hook_procs);
}

void CommandShell::add_table(const std::vector<CommandRow> &rows)
{
    for (const CommandRow &row : rows) {
        rows_.push_back(row);
        const std::string name = row.name;
        const std::string word = name.substr(0, name.find(' '));
        const bool known = std::any_of(groups_.begin(), groups_.end(),
                                       [&](const auto &g) { return g->word == word; });
        if (known)
            continue;
        groups_.push_back(std::make_unique<Group>(Group{this, word}));
        Jim_CreateCommand(interp_, word.c_str(), &CommandShell::dispatch, groups_.back().get(),
                          nullptr);
    }
    std::sort(rows_.begin(), rows_.end(), [](const CommandRow &a, const CommandRow &b) {
        return std::string(a.name) < std::string(b.name);
    });
}

void CommandShell::remove_command(const std::string &name)
{
    Jim_Obj *word = Jim_NewStringObj(interp_, name.c_str(), -1);
    Jim_IncrRefCount(word);
    Jim_DeleteCommand(interp_, word);
    Jim_DecrRefCount(interp_, word);
}

const CommandRow *CommandShell::find_row(const std::string &name) const
{
    for (const CommandRow &row : rows_)
        if (name == row.name)
            return &row;
    return nullptr;
}

// A word of a table: the subcommand named by the next word, else the word's own row, else
// (a group called without a known subcommand) the group's usage and an error.
int CommandShell::dispatch(Jim_Interp *interp, int argc, Jim_Obj *const *argv)
{
    auto *group = static_cast<Group *>(Jim_CmdPrivData(interp));
    CommandShell &shell = *group->shell;
    std::vector<std::string> words;
    for (int i = 1; i < argc; ++i)
        words.push_back(text_of(argv[i]));
    if (!words.empty()) {
        if (const CommandRow *sub = shell.find_row(group->word + " " + words.front()))
            return shell.call_row(*sub, std::vector<std::string>(words.begin() + 1, words.end()));
    }
    if (const CommandRow *row = shell.find_row(group->word))
        return shell.call_row(*row, std::move(words));
    shell.server_.log.user_raw(shell.usage_lines(group->word));
    Jim_SetEmptyResult(interp);
    return JIM_ERR;
}

int CommandShell::call_row(const CommandRow &row, std::vector<std::string> args)
{
    CommandCall call{server_, row.name, std::move(args), {}};
    const Status status = row.handler(call);
    if (status == SyntaxError) {
        server_.log.user_raw(usage_lines(row.name));
        call.result.clear();
    }
    if (status_slot_)
        *status_slot_ = status;
    Jim_SetResultString(interp_, call.result.data(), static_cast<int>(call.result.size()));
    return status;
}

// The real server's line runner: a result is the caller's, an error message goes to the log
// (every session and the console). The status slot starts as a failure and is left empty when
// the line ends, also when the line ran inside another one (shutdown runs its hooks as a line
// of their own): a close request then ends only the line whose own command asked for it.
CommandShell::Outcome CommandShell::run_line(const std::string &line)
{
    int status = Fail;
    status_slot_ = &status;
    const int code = eval_text(interp_, line);
    status_slot_ = nullptr;
    if (code == JIM_OK) {
        const std::string text = result();
        return {Outcome::Ok, text.empty() ? text : text + "\n"};
    }
    if (code == JIM_EXIT)
        return {Outcome::Ok, {}};
    if (code == CloseConnection)
        return {Outcome::Close, {}};
    Jim_MakeErrorMessage(interp_);
    server_.log.user(result());
    return {status == CloseConnection ? Outcome::Close : Outcome::Error, {}};
}

int CommandShell::eval(const std::string &script)
{
    return eval_text(interp_, script);
}

std::string CommandShell::result() const
{
    return text_of(Jim_GetResult(interp_));
}

Status CommandShell::raise(CommandCall &call, const std::string &message,
                           const std::vector<TraceEntry> &trace)
{
    Jim_Obj *trace_list = Jim_NewListObj(interp_, nullptr, 0);
    for (const TraceEntry &entry : trace) {
        Jim_ListAppendElement(interp_, trace_list,
                              Jim_NewStringObj(interp_, entry.procedure.c_str(), -1));
        Jim_ListAppendElement(interp_, trace_list,
                              Jim_NewStringObj(interp_, entry.file.c_str(), -1));
        Jim_ListAppendElement(interp_, trace_list, Jim_NewIntObj(interp_, entry.line));
    }
    Jim_Obj *words[3] = {
        Jim_NewStringObj(interp_, "error", -1),
        Jim_NewStringObj(interp_, message.data(), static_cast<int>(message.size())), trace_list};
    // Jim's own `error message stacktrace` records the trace where errorInfo finds it.
    Jim_EvalObjVector(interp_, 3, words);
    call.result = message;
    return ScriptError;
}

std::string CommandShell::usage_lines(const std::string &pattern) const
{
    struct Entry {
        std::string name;
        std::string usage;
    };
    std::vector<Entry> entries;
    for (const CommandRow &row : rows_) {
        entries.push_back({row.name, row.usage});
        const std::string name = row.name;
        const size_t blank = name.find(' ');
        if (blank == std::string::npos)
            continue;
        const std::string group = name.substr(0, blank);
        const bool listed = std::any_of(entries.begin(), entries.end(),
                                        [&](const Entry &e) { return e.name == group; });
        if (!listed && !find_row(group))
            entries.push_back({group, {}});
    }
    std::sort(entries.begin(), entries.end(),
              [](const Entry &a, const Entry &b) { return a.name < b.name; });
    std::string out;
    for (const Entry &e : entries) {
        if (e.name.find(pattern) == std::string::npos)
            continue;
        const auto depth = std::count(e.name.begin(), e.name.end(), ' ');
        out += std::string(2 * static_cast<size_t>(depth), ' ') + e.name;
        if (!e.usage.empty())
            out += " " + e.usage;
        out += "\n";
    }
    return out;
}

} // namespace qzsim
