// A small interpreter with Tcl's word rules, enough to run the server's scripts and the
// command lines that clients type: quoting, substitution, command separators and comments.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace qzsim {

enum class Code {
    Ok,
    Error,
    // The command asks to close the session (exit, shutdown); inside a substitution it turns
    // into an error with an empty message, as in the real server.
    Close,
    // An error already reported in the log (a bad argument): nothing more is printed.
    Reported,
};

struct Result {
    Code code = Code::Ok;
    std::string value;

    static Result ok(std::string v = {}) { return {Code::Ok, std::move(v)}; }
    static Result error(std::string v = {}) { return {Code::Error, std::move(v)}; }
};

class Interp {
public:
    using Handler = std::function<Result(Interp &, const std::vector<std::string> &)>;

    void add_command(const std::string &name, Handler handler);
    bool has_command(const std::string &name) const;

    // Parses the whole script first (a syntax error runs nothing), then runs its commands.
    Result eval(const std::string &script);

    void set_var(const std::string &name, const std::string &value) { vars_[name] = value; }
    bool get_var(const std::string &name, std::string &value) const;

    // Nesting guard against scripts that substitute themselves without end.
    static constexpr int max_depth = 200;

private:
    struct Part {
        enum Kind { Literal, Variable, Command } kind;
        std::string text;
    };
    struct Word {
        std::vector<Part> parts;
    };
    using Command = std::vector<Word>;

    bool parse(const std::string &script, std::vector<Command> &commands, std::string &error);
    Result substitute(const Word &word, std::string &out);
    Result invoke(const std::vector<std::string> &argv);

    std::map<std::string, Handler> commands_;
    std::map<std::string, std::string> vars_;
    int depth_ = 0;
};

} // namespace qzsim
