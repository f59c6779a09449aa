#pragma once

#include "settings/server_settings.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QTextStream>
#include <QVector>

#include <memory>
#include <optional>

class DeviceJob;
class RunningCommand;

// What `qzvade` was asked to do, as its command line says. Parsing is kept apart from
// running, so that every rule of the command line can be checked without a server.
namespace cli {

struct CommandRow;

struct Invocation {
    const CommandRow *row = nullptr; // the command, as the command table has it
    QString command_name;

    // Options of every command.
    std::optional<QString> driver;  // else the settings file's
    std::optional<QString> speed;   // kHz, else the settings file's
    std::optional<QString> connect; // "normal" or "under-reset", else the settings file's
    quint16 port = 4444;
    QString server; // else openocd/bin/openocd beside the executable
    // A server already running elsewhere, reached at its telnet port: none is started here.
    std::optional<RemoteServer> remote;
    bool quiet = false;
    bool json = false;
    QStringList serials;     // --serial, in order: one picks a probe, several make a gang
    bool all_probes = false; // --all-probes: a gang of every probe attached

    // Several probes at once: one server and one run per probe.
    bool gang() const { return all_probes || serials.size() > 1; }

    // Arguments of the command.
    QString file;                   // program, verify: the image; write: the data
    std::optional<quint32> address; // program, verify: --address; read, write: ADDR
    quint32 size = 0;               // read
    QString output;                 // read -o
    bool verify = true;             // program
    bool reset = true;              // program
    bool skip_unchanged = false;    // program: nothing written when the chip holds the image
    bool read_back = false;         // verify: every byte read and compared, not checksums
    QStringList settings;           // options --set FIELD=VALUE, in order
    bool allow_protect = false;     // options
    bool allow_erase_all = false;   // options
    bool halt = false;              // reset --halt

    // The production record: where it goes (else QZ_RECORD, else the settings file) and the
    // station's name (else the settings file's, else the host name).
    std::optional<QString> record_url;
    std::optional<QString> station;
    QString serial_scheme; // program --serial-scheme: the scheme the device's number comes from

    // auto: boards to do (0: until stopped), and the option-byte file written after verify.
    int count = 0;
    QString options_after;

    // record: which entries, and how they are shown; --deliver sends those kept locally.
    QDateTime since;
    bool csv = false;
    bool deliver = false;

    // serials add NAME | list
    QString serials_action;
    QString scheme_name;
    int scheme_size = 4;
    QString scheme_form = QStringLiteral("le");
    QString scheme_start = QStringLiteral("1");
    QString scheme_step = QStringLiteral("1");
    QString scheme_values; // a file with one value per line

    // Whether this run appends to the production record: it changes or checks the flash.
    bool recorded() const;
};

struct ParseResult {
    enum Kind { Run, Help, Version, UsageError };
    Kind kind = UsageError;
    Invocation invocation;
    QString text; // Help, Version: what to print; UsageError: what is wrong
};

// `arguments` as main() gets them, the program's name first.
ParseResult parse_command_line(const QStringList &arguments);

// Which probes a command may be given.
enum class ProbeChoice {
    Any,  // one by --serial, or several at once (--serial given again, --all-probes)
    One,  // at most one --serial, which picks what it shows
    None, // neither --serial nor --all-probes
};

// One row of the command table: a command as a unit, each defined in a file of its own under
// cli/commands/. Its name, what follows it and what it does; the options it takes besides the
// common ones and how its arguments are read into an invocation (a refusal when they are
// wrong); whether its runs go on record; and what it does, in one of three ways: a job on
// the device through a server of its own (on each probe of a gang), a run of its own, or a
// run without any server.
struct CommandRow {
    using Reader = QString (*)(const QCommandLineParser &parser, const QStringList &arguments,
                               Invocation &run);
    using JobMaker = std::unique_ptr<DeviceJob> (*)(const Invocation &run);
    using OwnRunMaker = std::unique_ptr<RunningCommand> (*)(const Invocation &run, QTextStream &out,
                                                            QTextStream &err, bool terminal);
    using WithoutServer = int (*)(const Invocation &run, QTextStream &out, QTextStream &err);

    const char *name = "";
    const char *synopsis = "";
    const char *summary = "";
    int min_arguments = 0;
    int max_arguments = 0;
    QList<QCommandLineOption> options;
    Reader read = nullptr;
    ProbeChoice probes = ProbeChoice::Any;
    bool (*recorded)(const Invocation &run) = nullptr; // null: never on record
    JobMaker device_job = nullptr;
    OwnRunMaker own_run = nullptr;
    WithoutServer without_server = nullptr; // returns the exit code

    // The long names of its own options.
    QStringList option_names() const;
};
const QVector<CommandRow> &command_table();

// The options every command takes, and those of the command table's rows (each name once);
// the help, the manual page and the shell completion are all made from these and the table.
QList<QCommandLineOption> common_options();
QList<QCommandLineOption> command_options();

// `qzvade help COMMAND` and `qzvade COMMAND --help`: its usage, what it does and the options
// it takes besides the common ones.
QString command_help(const CommandRow &row);

// "0 succeeded, 1 the operation failed, ..." for the help and the manual page.
QString exit_codes_text();

// Decimal or 0x-hex, 32 bits unsigned.
std::optional<quint32> parse_number(const QString &text);

} // namespace cli
