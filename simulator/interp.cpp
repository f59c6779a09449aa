/*
 * Runs scripts written with Tcl's word rules. eval has parse cut the whole script into commands,
 * each a list of words made of literal, variable and command parts. It then takes the commands in
 * order: substitute joins the parts of each word into one argument, and invoke calls the handler
 * registered under the first argument. A bracketed part is kept as text and goes back through eval
 * when its word is substituted, so evaluation is recursive and depth_ bounds it. Variables and
 * commands belong to the interpreter and are shared by all nesting levels.
 */
#include "interp.h"

#include "hex_digit.h"

#include <cctype>
#include <cstdlib>

namespace qzsim {

namespace {

// Newline is left out because it ends a command; the parser tests for it separately.
bool is_space(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v';
}
// The colon admits qualified names such as "::a::b".
bool is_var_char(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == ':';
}

// Writes one to three bytes, enough up to 0xFFFF, and the caller replaces larger values
// beforehand. For example, 0x20AC becomes E2 82 AC.
void append_utf8(std::string &out, unsigned long cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | ((cp >> 12) & 0x0F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Decodes one backslash sequence starting at s[i] == '\\'; returns the index after it.
size_t backslash(const std::string &s, size_t i, std::string &out)
{
    ++i;
    // A backslash that ends the text stands for itself.
    if (i >= s.size()) {
        out += '\\';
        return i;
    }
    char c = s[i++];
    switch (c) {
    case 'n':
        out += '\n';
        break;
    case 't':
        out += '\t';
        break;
    case 'r':
        out += '\r';
        break;
    case 'a':
        out += '\a';
        break;
    case 'b':
        out += '\b';
        break;
    case 'f':
        out += '\f';
        break;
    case 'v':
        out += '\v';
        break;
    case 'e':
        out += '\x1b';
        break;
    case '\n':
        // A backslash-newline and the blanks after it are one blank.
        while (i < s.size() && is_space(s[i]))
            ++i;
        out += ' ';
        break;
    case 'x':
    case 'u':
    case 'U': {
        // The digit count is capped, so "\x414" is the character 0x41 followed by a plain "4".
        // Eight digits still fit in an unsigned long of 32 bits.
        size_t max = c == 'x' ? 2 : (c == 'u' ? 4 : 8);
        unsigned long v = 0;
        size_t n = 0;
        while (n < max && i < s.size() && hex_digit_value(s[i]) >= 0) {
            v = v * 16 + static_cast<unsigned long>(hex_digit_value(s[i]));
            ++i;
            ++n;
        }
        // Without a digit the letter itself remains and the backslash is dropped. Code points
        // above 0xFFFF turn into U+FFFD, the replacement character.
        if (n == 0)
            out += c;
        else if (c == 'x')
            out += static_cast<char>(v);
        else
            append_utf8(out, v > 0xFFFF ? 0xFFFD : v);
        break;
    }
    default:
        // Up to three octal digits are taken: "\101" is 65, the letter A. "\777" is 511 and is
        // masked to 255.
        if (c >= '0' && c <= '7') {
            unsigned v = static_cast<unsigned>(c - '0');
            for (int n = 1; n < 3 && i < s.size() && s[i] >= '0' && s[i] <= '7'; ++n, ++i)
                v = v * 8 + static_cast<unsigned>(s[i] - '0');
            out += static_cast<char>(v & 0xFF);
        } else {
            out += c;
        }
    }
    return i;
}

} // namespace

void Interp::add_command(const std::string &name, Handler handler)
{
    commands_[name] = std::move(handler);
}

bool Interp::has_command(const std::string &name) const
{
    return commands_.count(name) != 0;
}

bool Interp::get_var(const std::string &name, std::string &value) const
{
    auto it = vars_.find(name);
    if (it == vars_.end())
        return false;
    value = it->second;
    return true;
}

// Splits a script into commands and words. Substitutions are kept as parts and done when the
// command runs, so a later command sees the effects of an earlier one.
bool Interp::parse(const std::string &s, std::vector<Command> &commands, std::string &error)
{
    size_t i = 0;
    const size_t n = s.size();

    // Finds the end of a [command] starting after '['; returns the index of the matching ']'.
    auto bracket_end = [&](size_t j, size_t &end) {
        int level = 1;
        // Inside braces only braces count, so a bracket there does not close the command: in "a
        // {]} b]" the first "]" is passed over and the second one ends it. Quotes do not hide
        // brackets, but they do keep an opening brace from counting.
        int braces = 0;
        bool quoted = false;
        while (j < n) {
            char c = s[j];
            if (c == '\\' && j + 1 < n) {
                j += 2;
                continue;
            }
            if (braces > 0) {
                if (c == '{')
                    ++braces;
                else if (c == '}')
                    --braces;
            } else if (c == '{' && !quoted) {
                ++braces;
            } else if (c == '"') {
                quoted = !quoted;
            } else if (c == '[') {
                ++level;
            } else if (c == ']') {
                if (--level == 0) {
                    end = j;
                    return true;
                }
            }
            ++j;
        }
        return false;
    };

    // Reads a $ substitution at s[j] == '$'; appends a part and returns the next index.
    auto dollar = [&](size_t j, Word &w, std::string &lit) -> size_t {
        size_t k = j + 1;
        if (k < n && s[k] == '{') {
            size_t close = s.find('}', k + 1);
            // With no closing brace the dollar sign is plain text, and reading resumes at the
            // opening brace, which is then plain text too.
            if (close == std::string::npos) {
                lit += '$';
                return k;
            }
            // Text gathered so far must become a part before the variable does, or the order
            // within the word is lost: "a$b" gives literal "a", then variable "b".
            if (!lit.empty())
                w.parts.push_back({Part::Literal, lit}), lit.clear();
            w.parts.push_back({Part::Variable, s.substr(k + 1, close - k - 1)});
            return close + 1;
        }
        size_t start = k;
        while (k < n && is_var_char(s[k]))
            ++k;
        // A dollar sign with no name after it, as in "$.", is an ordinary character.
        if (k == start) {
            lit += '$';
            return j + 1;
        }
        if (!lit.empty())
            w.parts.push_back({Part::Literal, lit}), lit.clear();
        w.parts.push_back({Part::Variable, s.substr(start, k - start)});
        return k;
    };

    while (i < n) {
        // Skip blanks and command separators before a command; '#' starts a comment here.
        while (i < n && (is_space(s[i]) || s[i] == '\n' || s[i] == ';'))
            ++i;
        if (i >= n)
            break;
        // The character after a backslash is skipped, so a backslash-newline carries the comment
        // on to the next line. The newline that ends the comment is left for the separator loop
        // above.
        if (s[i] == '#') {
            while (i < n && s[i] != '\n') {
                if (s[i] == '\\' && i + 1 < n)
                    ++i;
                ++i;
            }
            continue;
        }
        Command cmd;
        while (i < n) {
            while (i < n && is_space(s[i]))
                ++i;
            // Between words a backslash-newline counts as a blank, so the command continues on the
            // next line.
            if (i + 1 < n && s[i] == '\\' && s[i + 1] == '\n') {
                i += 2;
                continue;
            }
            if (i >= n || s[i] == '\n' || s[i] == ';')
                break;
            Word w;
            std::string lit;
            // Braced text is taken literally. Nested braces must balance, while a brace after a
            // backslash is not counted; that backslash stays in the word.
            if (s[i] == '{') {
                int level = 1;
                size_t j = i + 1;
                while (j < n && level > 0) {
                    if (s[j] == '\\' && j + 1 < n) {
                        j += 2;
                        continue;
                    }
                    if (s[j] == '{')
                        ++level;
                    else if (s[j] == '}')
                        --level;
                    ++j;
                }
                if (level > 0) {
                    error = "missing close-brace";
                    return false;
                }
                // Here j is one past the closing brace, so the length leaves out both braces: for
                // "{ab}" at i = 0, j is 4 and the body is two characters from index 1.
                std::string body = s.substr(i + 1, j - i - 2);
                // Backslash-newline is the one substitution done inside braces.
                std::string folded;
                for (size_t k = 0; k < body.size(); ++k) {
                    if (body[k] == '\\' && k + 1 < body.size() && body[k + 1] == '\n') {
                        k += 2;
                        while (k < body.size() && is_space(body[k]))
                            ++k;
                        folded += ' ';
                        // The blanks loop stopped on the first character still to be copied;
                        // stepping back offsets the ++k of the for loop, which would otherwise
                        // skip it.
                        --k;
                    } else {
                        folded += body[k];
                    }
                }
                w.parts.push_back({Part::Literal, folded});
                i = j;
                if (i < n && !is_space(s[i]) && s[i] != '\n' && s[i] != ';') {
                    error = "extra characters after close-brace";
                    return false;
                }
            } else {
                bool quoted = s[i] == '"';
                if (quoted)
                    ++i;
                // A bare word may end with the script, so it counts as closed from the start; a
                // quoted one needs its second quote.
                bool closed = !quoted;
                while (i < n) {
                    char c = s[i];
                    if (quoted && c == '"') {
                        ++i;
                        closed = true;
                        break;
                    }
                    if (!quoted && (is_space(c) || c == '\n' || c == ';'))
                        break;
                    if (c == '\\') {
                        // In a bare word a backslash-newline ends the word. The index stays on the
                        // backslash so that the loop over words skips the pair as a blank.
                        if (i + 1 < n && s[i + 1] == '\n' && !quoted)
                            break;
                        i = backslash(s, i, lit);
                    } else if (c == '$') {
                        i = dollar(i, w, lit);
                    } else if (c == '[') {
                        size_t end = 0;
                        if (!bracket_end(i + 1, end)) {
                            error = "missing close-bracket";
                            return false;
                        }
                        if (!lit.empty())
                            w.parts.push_back({Part::Literal, lit}), lit.clear();
                        // The bracketed text is stored unparsed. A syntax error inside it
                        // therefore shows up only when the word is substituted, after earlier
                        // commands have run.
                        w.parts.push_back({Part::Command, s.substr(i + 1, end - i - 1)});
                        i = end + 1;
                    } else {
                        lit += c;
                        ++i;
                    }
                }
                if (!closed) {
                    error = "missing quote";
                    return false;
                }
                if (quoted && i < n && !is_space(s[i]) && s[i] != '\n' && s[i] != ';') {
                    error = "extra characters after close-quote";
                    return false;
                }
                // An empty quoted word still needs a part, so that "" reaches the handler as an
                // empty argument. A word that ends in a substitution gets no extra literal.
                if (!lit.empty() || w.parts.empty())
                    w.parts.push_back({Part::Literal, lit});
            }
            cmd.push_back(std::move(w));
        }
        // A stretch holding nothing but a backslash-newline yields no words. Leaving it out
        // guarantees each command has a first word, which invoke relies on when it reads argv[0].
        if (!cmd.empty())
            commands.push_back(std::move(cmd));
    }
    return true;
}

// Substituted values are appended as plain text and not split or substituted again, so a variable
// holding "a b" stays within one argument.
Result Interp::substitute(const Word &word, std::string &out)
{
    out.clear();
    for (const Part &p : word.parts) {
        switch (p.kind) {
        case Part::Literal:
            out += p.text;
            break;
        case Part::Variable: {
            auto it = vars_.find(p.text);
            if (it == vars_.end())
                return Result::error("can't read \"" + p.text + "\": no such variable");
            out += it->second;
            break;
        }
        case Part::Command: {
            Result r = eval(p.text);
            if (r.code == Code::Close)
                return Result::error();
            // Errors end the word here, and so does Reported, which passes through unchanged so
            // that the caller still knows the message is already in the log.
            if (r.code != Code::Ok)
                return r;
            out += r.value;
            break;
        }
        }
    }
    return Result::ok();
}

Result Interp::invoke(const std::vector<std::string> &argv)
{
    auto it = commands_.find(argv[0]);
    if (it == commands_.end())
        return Result::error("invalid command name \"" + argv[0] + "\"");
    // Copy the handler: a command may replace itself while it runs.
    Handler h = it->second;
    return h(*this, argv);
}

Result Interp::eval(const std::string &script)
{
    // The count covers nested substitutions and handlers that call eval themselves. 200 levels may
    // be active at once; the next one fails before it parses anything.
    if (depth_ >= max_depth)
        return Result::error("Too many nested calls. Infinite recursion?");
    // The destructor lowers the count on each way out, including the early returns below and an
    // exception from a handler.
    struct DepthGuard {
        int &d;
        explicit DepthGuard(int &depth) : d(depth) { ++d; }
        ~DepthGuard() { --d; }
    } guard(depth_);

    std::vector<Command> commands;
    std::string error;
    if (!parse(script, commands, error))
        return Result::error(error);

    Result last = Result::ok();
    for (const Command &cmd : commands) {
        std::vector<std::string> argv;
        argv.reserve(cmd.size());
        // Words are substituted from left to right, and all of them before the command runs. If
        // one fails, this command and the rest are skipped, but the effects of earlier commands
        // and substitutions remain.
        for (const Word &w : cmd) {
            std::string value;
            Result r = substitute(w, value);
            if (r.code != Code::Ok)
                return r;
            argv.push_back(std::move(value));
        }
        last = invoke(argv);
        // Close and Reported stop the script just as an error does. Otherwise the result is the
        // last command's, or Ok with an empty value for a script without commands.
        if (last.code != Code::Ok)
            return last;
    }
    return last;
}

} // namespace qzsim
