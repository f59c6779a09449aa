#include "cli/tool_run.h"

#include "memory/flash_commands.h"

#include "cli/hex_dump.h"
#include "cli/option_settings.h"
#include "core/flash_operations.h"
#include "core/memory_operations.h"
#include "core/option_byte_operations.h"
#include "core/run_control_operation.h"
#include "settings/debugger_settings.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>

namespace {

using cli::Command;

QString result_name(int exit_code)
{
    switch (exit_code) {
    case ToolRun::Succeeded:
        return QStringLiteral("succeeded");
    case ToolRun::Failed:
        return QStringLiteral("failed");
    case ToolRun::UsageOrFileError:
        return QStringLiteral("usage_error");
    case ToolRun::NoConnection:
        return QStringLiteral("could_not_connect");
    case ToolRun::ConnectionLost:
        return QStringLiteral("connection_lost");
    default:
        return QStringLiteral("interrupted");
    }
}

QJsonObject report(const QString &command, int exit_code, const QString &message)
{
    return {{QStringLiteral("command"), command},
            {QStringLiteral("result"), result_name(exit_code)},
            {QStringLiteral("exit_code"), exit_code},
            {QStringLiteral("message"), message},
            {QStringLiteral("phases"), QJsonArray()}};
}

// The image or data file must be there and readable before a server is started for it.
QString unreadable_reason(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return QStringLiteral("no such file: ") + path;
    if (!info.isFile())
        return QStringLiteral("not a regular file: ") + path;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
    return QString();
}

} // namespace

ToolRun::ToolRun(const cli::Invocation &what, QTextStream &stdout_stream,
                 QTextStream &stderr_stream, Display shown)
    : invocation(what), out(stdout_stream), err(stderr_stream),
      progress(stderr_stream, !what.quiet && shown.live_bar, !what.quiet), display(shown)
{
    connect(&session, &Session::state_changed, this, &ToolRun::on_state);
    connect(&session, &Session::channel_failed, this, [this] {
        conclude(
            NoConnection,
            QStringLiteral("could not open the command channel on port %1").arg(invocation.port));
    });
    connect(&session, &Session::log_entry, this, [this](const LogEntry &entry) {
        if (!invocation.quiet && !concluded) {
            err << entry.text << '\n';
            err.flush();
        }
    });
    connect_timeout.setSingleShot(true);
    connect(&connect_timeout, &QTimer::timeout, this,
            [this] { conclude(NoConnection, Session::connect_limit_text()); });
}

QByteArray ToolRun::json_report(const QString &command, int exit_code, const QString &message)
{
    return QJsonDocument(report(command, exit_code, message)).toJson(QJsonDocument::Compact);
}

void ToolRun::start()
{
    clock.start();
    if (!prepare())
        return;
    DebuggerSettings settings = launch_settings(read_debugger_settings());
    if (invocation.driver)
        settings.driver = *invocation.driver;
    if (invocation.speed)
        settings.speed = *invocation.speed;
    connect_timeout.start(Session::connect_limit_ms);
    session.start(openocd_launch::own_server_launch(server_program, settings, invocation.port,
                                                    invocation.serials.value(0)),
                  invocation.port);
}

bool ToolRun::prepare()
{
    if (invocation.command == Command::Program || invocation.command == Command::Verify ||
        invocation.command == Command::Write) {
        const QString reason = unreadable_reason(invocation.file);
        if (!reason.isEmpty()) {
            conclude(UsageOrFileError, reason);
            return false;
        }
        // The server runs in a folder of its own: a relative name would point elsewhere.
        invocation.file = QFileInfo(invocation.file).absoluteFilePath();
    }
    if (invocation.command == Command::Program || invocation.command == Command::Verify) {
        const QString refusal =
            flash_commands::path_refusal(invocation.file, invocation.command == Command::Program
                                                              ? flash_commands::PathUse::Program
                                                              : flash_commands::PathUse::Verify);
        if (!refusal.isEmpty()) {
            conclude(UsageOrFileError, refusal);
            return false;
        }
    }
    if (invocation.command == Command::Write) {
        QFile file(invocation.file);
        if (file.open(QIODevice::ReadOnly))
            data = file.readAll();
        if (data.isEmpty()) {
            conclude(UsageOrFileError, QStringLiteral("nothing to write in ") + invocation.file);
            return false;
        }
        if (quint64(*invocation.address) + quint64(data.size()) > 0x100000000ULL) {
            conclude(
                UsageOrFileError,
                QStringLiteral("ADDR + the file's size runs past the end of the address space"));
            return false;
        }
    }
    server_program = invocation.server.isEmpty() ? openocd_launch::program_path(app_directory())
                                                 : QFileInfo(invocation.server).absoluteFilePath();
    if (!QFileInfo(server_program).isFile()) {
        conclude(NoConnection,
                 Session::end_text(ServerEnd{ServerEnd::Kind::Missing, 0, server_program}));
        return false;
    }
    return true;
}

void ToolRun::on_state(Session::State state)
{
    if (state == Session::State::Connected) {
        connect_timeout.stop();
        run_command();
        return;
    }
    if (state != Session::State::Idle || concluded)
        return;
    // The server ended before the channel opened: a crash is told as one, else its own words
    // say why.
    QString reason = session.server_errors().join(QStringLiteral("; "));
    if (session.server_end().kind == ServerEnd::Kind::Crashed)
        reason = Session::end_text(session.server_end());
    if (reason.isEmpty())
        reason = QStringLiteral("the debug server ended before the command channel opened");
    conclude(NoConnection, reason);
}

void ToolRun::run(Operation *operation, const std::function<void(const OperationResult &)> &then)
{
    connect(operation, &Operation::progress, this, [this](const OperationProgress &step) {
        progress.update(step, now_ms());
        emit progressed(step);
    });
    connect(operation, &Operation::finished, this,
            [this, operation, then](const OperationResult &result) {
                progress.end(now_ms());
                if (concluded)
                    return;
                if (result.outcome == OperationResult::Outcome::ConnectionLost)
                    conclude(ConnectionLost, QStringLiteral("connection lost: ") + result.message);
                else if (result.outcome == OperationResult::Outcome::Failed)
                    conclude(Failed,
                             operation->name() + QStringLiteral(" failed: ") + result.message);
                else
                    then(result);
            });
    session.run(operation);
}

void ToolRun::run_command()
{
    using run_control::Action;
    const auto succeed = [this](const OperationResult &) { conclude(Succeeded); };
    const auto target_state = [this](const OperationResult &result) {
        extra.insert(QStringLiteral("target_state"), result.message);
        if (!invocation.quiet)
            err << "qz32f030.cpu " << result.message << '\n';
        conclude(Succeeded);
    };
    switch (invocation.command) {
    case Command::Program: {
        flash_commands::ProgramOptions options;
        options.address = invocation.address;
        options.verify = invocation.verify;
        options.reset = invocation.reset;
        run(new ProgramOperation(invocation.file, options), succeed);
        break;
    }
    case Command::Verify:
        run(new VerifyOperation(invocation.file, invocation.address), succeed);
        break;
    case Command::Erase:
        run(new EraseChipOperation, succeed);
        break;
    case Command::Read: {
        auto *read = new ReadMemoryOperation(*invocation.address, invocation.size);
        run(read, [this, read](const OperationResult &) {
            if (!invocation.output.isEmpty()) {
                QSaveFile file(invocation.output);
                if (!file.open(QIODevice::WriteOnly) ||
                    file.write(read->bytes()) != read->bytes().size() || !file.commit()) {
                    conclude(UsageOrFileError, QStringLiteral("cannot write %1: %2")
                                                   .arg(invocation.output, file.errorString()));
                    return;
                }
            } else if (invocation.json) {
                extra.insert(QStringLiteral("data"), QString::fromLatin1(read->bytes().toHex()));
            } else {
                out << hex_dump(read->address(), read->bytes());
            }
            conclude(Succeeded);
        });
        break;
    }
    case Command::Write: {
        QVector<WriteMemoryOperation::ByteWrite> writes;
        writes.reserve(data.size());
        for (int i = 0; i < data.size(); ++i)
            writes.append({*invocation.address + quint32(i), quint8(data.at(i))});
        run(new WriteMemoryOperation(writes, true), succeed);
        break;
    }
    case Command::Options: {
        auto *read = new ReadOptionBytesOperation;
        run(read, [this, read](const OperationResult &) { options_read(*read->words()); });
        break;
    }
    case Command::Halt:
        run(new RunControlOperation(Action::Halt), target_state);
        break;
    case Command::Resume:
        run(new RunControlOperation(Action::Resume), target_state);
        break;
    case Command::Reset:
        run(new RunControlOperation(invocation.halt ? Action::ResetHalt : Action::ResetRun),
            target_state);
        break;
    case Command::Probes: // listed without a server, never run here
        conclude(UsageOrFileError, QStringLiteral("\"probes\" needs no debug server"));
        break;
    }
}

void ToolRun::options_read(const OptionBytes &words)
{
    if (invocation.settings.isEmpty()) {
        print_options(words);
        conclude(Succeeded);
        return;
    }
    QString error;
    const OptionBytes wanted = option_settings::apply(words, invocation.settings, &error);
    switch (option_settings::protection_change(words, wanted)) {
    case option_settings::Protection::Raised:
        if (!invocation.allow_protect) {
            conclude(UsageOrFileError,
                     QStringLiteral("RDP level 1 makes the flash unreadable to the debugger; "
                                    "nothing written (add --allow-protect to do it)"));
            return;
        }
        break;
    case option_settings::Protection::Lowered:
        if (!invocation.allow_erase_all) {
            conclude(UsageOrFileError,
                     QStringLiteral("going from RDP level 1 to 0 erases the whole flash; "
                                    "nothing written (add --allow-erase-all to do it)"));
            return;
        }
        break;
    case option_settings::Protection::Unchanged:
        break;
    }
    run(new WriteOptionBytesOperation(wanted), [this](const OperationResult &) {
        // The chip reloads its options on a write; show what it holds now.
        auto *read = new ReadOptionBytesOperation;
        run(read, [this, read](const OperationResult &) {
            print_options(*read->words());
            conclude(Succeeded);
        });
    });
}

void ToolRun::print_options(const OptionBytes &words)
{
    QJsonObject fields;
    for (const auto &field : option_settings::describe(words)) {
        fields.insert(field.first, field.second);
        if (!invocation.json)
            out << field.first << '=' << field.second << '\n';
    }
    extra.insert(QStringLiteral("options"), fields);
}

QJsonObject ToolRun::report_object() const
{
    QJsonObject object = report(invocation.command_name, final_code, final_message);
    QJsonArray phases;
    for (const ProgressDisplay::Phase &phase : progress.phases())
        phases.append(QJsonObject{
            {QStringLiteral("phase"), ProgressDisplay::phase_name(phase.phase)},
            {QStringLiteral("bytes"), phase.bytes},
            {QStringLiteral("seconds"), phase.seconds},
            {QStringLiteral("kib_per_s"), phase.bytes / 1024.0 / qMax(phase.seconds, 0.001)},
            {QStringLiteral("complete"), phase.complete}});
    object.insert(QStringLiteral("phases"), phases);
    for (auto it = extra.constBegin(); it != extra.constEnd(); ++it)
        object.insert(it.key(), it.value());
    return object;
}

qint64 ToolRun::bytes() const
{
    // An erase counts whole sectors; the other phases count the bytes of the job itself.
    qint64 erased = 0;
    qint64 most = 0;
    for (const ProgressDisplay::Phase &phase : progress.phases())
        (phase.phase == OperationProgress::Phase::Erase ? erased : most) =
            qMax(phase.phase == OperationProgress::Phase::Erase ? erased : most, phase.bytes);
    return most > 0 ? most : erased;
}

void ToolRun::interrupt()
{
    conclude(Interrupted, QStringLiteral("interrupted"));
}

void ToolRun::conclude(int exit_code, const QString &message)
{
    if (concluded)
        return;
    concluded = true;
    connect_timeout.stop();
    progress.end(now_ms());
    if (!message.isEmpty())
        err << "qzvade: " << message << '\n';
    err.flush();
    // The server goes before the report does, so that nothing is left behind whatever the
    // reader of the report does next.
    session.end_and_wait();
    final_code = exit_code;
    final_message = message;
    final_ms = now_ms();
    if (invocation.json && display.own_json_report)
        out << QJsonDocument(report_object()).toJson(QJsonDocument::Compact) << '\n';
    out.flush();
    QMetaObject::invokeMethod(
        this, [this, exit_code] { emit finished(exit_code); }, Qt::QueuedConnection);
}
