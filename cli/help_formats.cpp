/*
 * Builds two texts as plain strings by setting rows of the command table and the option lists into
 * fixed frames. The manual page passes table text through roff(), while its fixed parts already
 * carry their markup and go in as they are. The completion script gathers its command names and
 * one case line per command first, then fills them into the shell code by arg(). The option lists
 * hold bare names, so both paths add the hyphens themselves. Nothing is kept between calls, and
 * the caller decides where the text goes.
 */
#include "cli/help_formats.h"

#include "cli/command_line.h"
#include "cli/image_check.h"

#include <QStringList>

namespace help_formats {
namespace {

// Text set in roff: backslashes and hyphens escaped, no line starting with a control character.
QString roff(const QString &text)
{
    QString escaped = text;
    // Backslashes go first, because the hyphen step adds backslashes of its own: "--server"
    // becomes "\-\-server", and in the other order it would end as "\e-\e-server".
    escaped.replace(QLatin1Char('\\'), QStringLiteral("\\e"));
    escaped.replace(QLatin1Char('-'), QStringLiteral("\\-"));
    // A dot or apostrophe in the first column makes roff read the line as a request. The
    // zero-width \& before it prints nothing but moves it off that column.
    if (escaped.startsWith(QLatin1Char('.')) || escaped.startsWith(QLatin1Char('\'')))
        escaped.prepend(QStringLiteral("\\&"));
    return escaped;
}

// One letter gets one hyphen and a longer name two, so the names o and output give "-o, --output".
QString option_names(const QCommandLineOption &option)
{
    QStringList names;
    for (const QString &name : option.names())
        names.append((name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name);
    return names.join(QStringLiteral(", "));
}

QString man_options(const QList<QCommandLineOption> &options)
{
    QString text;
    for (const QCommandLineOption &option : options) {
        // .TP takes the next line as the tag and what follows as its indented body, so names and
        // value name must share one line and the description starts a new one.
        text += QStringLiteral(".TP\n\\fB") + roff(option_names(option)) + QStringLiteral("\\fR");
        if (!option.valueName().isEmpty())
            text += QStringLiteral(" \\fI") + roff(option.valueName()) + QStringLiteral("\\fR");
        text += QLatin1Char('\n') + roff(option.description()) + QLatin1Char('\n');
    }
    return text;
}

// The options' names as typed, all of them or only those that take a value.
QString typed_names(const QList<QCommandLineOption> &options, bool only_with_value)
{
    QStringList names;
    for (const QCommandLineOption &option : options) {
        // An option without a value name is a plain switch; the completion script must not expect
        // a word after it.
        if (only_with_value && option.valueName().isEmpty())
            continue;
        for (const QString &name : option.names())
            names.append((name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name);
    }
    return names.join(QLatin1Char(' '));
}

} // namespace

// Sections follow in the order they are appended. Text from the tables needs roff(), but the
// literals here must not go through it, or their own markup would be printed as text.
QString man_page()
{
    QString text = QStringLiteral(
        ".TH QZVADE 1 \"\" \"qzvade " QZ_VERSION "\" \"User Commands\"\n"
        ".SH NAME\n"
        "qzvade \\- program, verify, erase and inspect the qz32f030 through the debug server\n"
        ".SH SYNOPSIS\n"
        ".B qzvade\n"
        "[\\fIOPTIONS\\fR] \\fICOMMAND\\fR [\\fIARGUMENTS\\fR]\n"
        ".SH DESCRIPTION\n"
        "qzvade starts a debug server of its own (openocd/bin/openocd beside it, or "
        "\\fB\\-\\-server\\fR), runs one command on the target through it and ends it. A failed "
        "command ends with one message naming the cause and what to do next.\n"
        ".SH COMMANDS\n");
    for (const cli::CommandRow &row : cli::command_table()) {
        text +=
            QStringLiteral(".TP\n\\fB") + roff(QLatin1String(row.name)) + QStringLiteral("\\fR");
        // The first character is read directly, so a row without arguments needs an empty
        // synopsis, not a null one.
        if (*row.synopsis)
            text += QLatin1Char(' ') + roff(QLatin1String(row.synopsis));
        text += QLatin1Char('\n') + roff(QLatin1String(row.summary)) + QLatin1Char('\n');
    }
    // help is added by hand after the table's rows, as the completion script does too.
    text += QStringLiteral(".TP\n\\fBhelp\\fR [COMMAND]\nThis list, or the usage and the "
                           "options of one command (as \\fICOMMAND\\fR \\fB\\-\\-help\\fR).\n");
    text += QStringLiteral(".SH OPTIONS\n") + man_options(cli::common_options());
    text += QStringLiteral(".SH COMMAND OPTIONS\nEach applies to the commands whose synopsis "
                           "names it.\n") +
            man_options(cli::command_options());
    text += QStringLiteral(".SH EXIT STATUS\n") + roff(cli::exit_codes_text()) +
            QStringLiteral("\n.SH FILES\n.TP\n.I QZ\\-Vade32.ini\nThe adapter settings beside the "
                           "program, shared with the window.\n");
    return text;
}

QString bash_completion()
{
    // help has to be the last entry added. The script offers the arguments of help with
    // ${commands% help}, which cuts that word only from the end of the list.
    QStringList commands;
    QString per_command;
    for (const cli::CommandRow &row : cli::command_table()) {
        commands.append(QLatin1String(row.name));
        QStringList options;
        for (const QString &option : row.option_names())
            options.append(QStringLiteral("--") + option);
        // The row's names are all given two hyphens above, so the short form of --output is added
        // by hand.
        if (options.contains(QStringLiteral("--output")))
            options.append(QStringLiteral("-o"));
        // The generated case line extends $opts, which the script has already set to the common
        // options, so a command offers both sets.
        per_command += QStringLiteral("        %1) opts=\"$opts %2\" ;;\n")
                           .arg(QLatin1String(row.name), options.join(QLatin1Char(' ')));
    }
    // "help COMMAND" offers the commands.
    commands.append(QStringLiteral("help"));
    const QList<QCommandLineOption> all = cli::common_options() + cli::command_options();
    // The list of valued options has a space at each end so that the script can match whole words:
    // without them "-o" would be found inside "--output". All three arguments go into one arg()
    // call, so inserted text is not searched for markers again.
    QString text =
        QStringLiteral("# bash completion for qzvade (made by qzvade --bash-completion)\n"
                       "_qzvade()\n{\n"
                       "    local cur=${COMP_WORDS[COMP_CWORD]}\n"
                       "    local prev=${COMP_WORDS[COMP_CWORD-1]}\n"
                       "    local commands=\"%1\"\n"
                       "    local valued=\" %2 \"\n"
                       "    local common=\"%3\"\n")
            .arg(commands.join(QLatin1Char(' ')), typed_names(all, true),
                 typed_names(cli::common_options(), false));
    // The script first completes the value of the option before the cursor, then looks for the
    // command among the words already typed. That search steps over a valued option together with
    // its value, so a file named like a command is not taken for one. The suffix pattern needs
    // extglob, which is switched on for that step and then put back as the user had it;
    // directories are offered too, so that one can descend. The arg() at the end applies to the
    // last literal only, and per_command is joined in untouched.
    text += QStringLiteral(
                "    case $prev in\n"
                "        --driver) COMPREPLY=($(compgen -W \"cmsis-dap jlink\" -- \"$cur\")); "
                "return ;;\n"
                "        --server|-o|--output|--values|--record) compopt -o filenames 2>/dev/null; "
                "COMPREPLY=($(compgen -f -- \"$cur\")); return ;;\n"
                "    esac\n"
                "    [[ $valued == *\" $prev \"* ]] && return\n"
                "    local cmd= i\n"
                "    for ((i = 1; i < COMP_CWORD; i++)); do\n"
                "        local word=${COMP_WORDS[i]}\n"
                "        if [[ $valued == *\" $word \"* ]]; then ((i++)); continue; fi\n"
                "        if [[ \" $commands \" == *\" $word \"* ]]; then cmd=$word; break; fi\n"
                "    done\n"
                "    if [[ -z $cmd ]]; then\n"
                "        COMPREPLY=($(compgen -W \"$commands $common\" -- \"$cur\"))\n"
                "        return\n"
                "    fi\n"
                "    local opts=$common\n"
                "    case $cmd in\n") +
            per_command +
            QStringLiteral(
                "    esac\n"
                "    if [[ $cur == -* ]]; then\n"
                "        COMPREPLY=($(compgen -W \"$opts\" -- \"$cur\"))\n"
                "        return\n"
                "    fi\n"
                "    case $cmd in\n"
                "        program|verify) compopt -o filenames 2>/dev/null\n"
                "            local extglob=$(shopt -p extglob); shopt -s extglob\n"
                "            COMPREPLY=($(compgen -d -- \"$cur\") $(compgen -f -X "
                "'!*.@(%1)' -- \"$cur\"))\n"
                "            eval \"$extglob\" ;;\n"
                "        write) compopt -o filenames 2>/dev/null\n"
                "            COMPREPLY=($(compgen -f -- \"$cur\")) ;;\n"
                "        serials) COMPREPLY=($(compgen -W \"add list\" -- \"$cur\")) ;;\n"
                "        help) COMPREPLY=($(compgen -W \"${commands% help}\" -- \"$cur\")) ;;\n"
                "    esac\n"
                "}\n"
                "complete -F _qzvade qzvade\n")
                .arg(image_check::known_suffixes().join(QLatin1Char('|')));
    return text;
}

} // namespace help_formats
