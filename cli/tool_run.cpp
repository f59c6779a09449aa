#include "cli/tool_run.h"

#include "memory/chip_regions.h"
#include "memory/flash_commands.h"
#include "platform/regular_file.h"

#include "cli/hex_dump.h"
#include "cli/image_check.h"
#include "cli/option_settings.h"
#include "core/failure_text.h"
#include "core/flash_operations.h"
#include "core/memory_operations.h"
#include "core/option_byte_operations.h"
#include "core/run_control_operation.h"
#include "memory/flash_image.h"
#include "memory/server_image.h"
#include "platform/file_replace.h"
#include "record/production_record.h"
#include "record/serial_image.h"
#include "settings/debugger_settings.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <algorithm>
#include <cstring>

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
    case ToolRun::RecordNotWritten:
        return QStringLiteral("not_recorded");
    default:
        return QStringLiteral("interrupted");
    }
}

record::Result record_result(int exit_code)
{
    switch (exit_code) {
    case ToolRun::Succeeded:
        return record::Result::Succeeded;
    case ToolRun::ConnectionLost:
        return record::Result::ConnectionLost;
    case ToolRun::Interrupted:
        return record::Result::Interrupted;
    default:
        return record::Result::Failed;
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
        // A busy port is the final message's to tell, with the way out.
        if (failure_text::is_busy_port(entry.text))
            return;
        if (!invocation.quiet && !concluded) {
            err << entry.text << '\n';
            err.flush();
        }
    });
    // A phase without events in between (the chip's verify) still shows its time going on.
    bar_clock.setInterval(200);
    connect(&bar_clock, &QTimer::timeout, this, [this] { progress.tick(now_ms()); });
    connect_timeout.setSingleShot(true);
    connect(&connect_timeout, &QTimer::timeout, this,
            [this] { conclude(NoConnection, Session::connect_limit_text()); });
}

ToolRun::~ToolRun() = default;

QByteArray ToolRun::json_report(const QString &command, int exit_code, const QString &message)
{
    return QJsonDocument(report(command, exit_code, message)).toJson(QJsonDocument::Compact);
}

void ToolRun::start()
{
    clock.start();
    DebuggerSettings settings = launch_settings(read_debugger_settings());
    if (invocation.driver)
        settings.driver = *invocation.driver;
    if (invocation.speed)
        settings.speed = *invocation.speed;
    adapter_driver = settings.driver;
    if (invocation.recorded())
        production = std::make_unique<record::ProductionRecord>(record::resolve_config(
            invocation.record_url, invocation.station, settings_file_path()));
    if (production && !production->config_error().isEmpty()) {
        // A record URL that cannot be used stops the run before the device is touched.
        const QString error = production->config_error();
        production.reset();
        conclude(UsageOrFileError, error);
        return;
    }
    if (!prepare())
        return;
    connect_timeout.start(Session::connect_limit_ms);
    if (display.live_bar && !invocation.quiet)
        bar_clock.start();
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
        const QString refusal = flash_commands::path_refusal(invocation.file,
                                                             invocation.command == Command::Program
                                                                 ? flash_commands::PathUse::Program
                                                                 : flash_commands::PathUse::Verify,
                                                             program_options());
        if (!refusal.isEmpty()) {
            conclude(UsageOrFileError, refusal);
            return false;
        }
        if (const QString refused = image_check::refusal(invocation.file, invocation.address);
            !refused.isEmpty()) {
            conclude(UsageOrFileError, refused);
            return false;
        }
    }
    program_file = invocation.file;
    if (invocation.command == Command::Program || invocation.command == Command::Verify) {
        QString error;
        program_file = server_image::path_for_server(invocation.file, private_folder, &error);
        if (program_file.isEmpty()) {
            conclude(UsageOrFileError, error);
            return false;
        }
    }
    if (!invocation.serial_scheme.isEmpty() && !patch_serial_number())
        return false;
    if (invocation.command == Command::Write) {
        const QString refusal = read_write_data();
        if (!refusal.isEmpty()) {
            conclude(UsageOrFileError, refusal);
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

// The scheme's next number laid into a copy of the image in a private folder; the user's file
// never changes. A field outside flash or over the image's data is refused before a number is
// taken or a server started.
bool ToolRun::patch_serial_number()
{
    record::SerialImage image = record::prepare_serial_image(
        *production, invocation.file,
        invocation.address.value_or(image_load_offset(invocation.file)), invocation.serial_scheme);
    serial_number = image.taken.text; // a number taken stays on record even when refused later
    if (!image.ok()) {
        conclude(image.refusal == record::SerialImage::Refusal::Database ? NoConnection
                                                                         : UsageOrFileError,
                 image.message);
        return false;
    }
    extra.insert(QStringLiteral("serial_number"), serial_number);
    if (!invocation.quiet)
        err << "serial number " << serial_number << " (scheme " << image.taken.scheme.name << ")\n";
    program_file = image.file;
    private_folder = std::move(image.folder);
    return true;
}

void ToolRun::error_line(const QString &text)
{
    // Red on a terminal: a record not written or kept back must not scroll by unseen.
    if (display.live_bar)
        err << "\x1b[31mqzvade: " << text << "\x1b[0m\n";
    else
        err << "qzvade: " << text << '\n';
    err.flush();
}

// The run's entry in the production record, written before its result is shown. Returns the
// exit code to report: a successful run whose record could not be written says so.
int ToolRun::write_record(int exit_code, const QString &message)
{
    record::Entry entry = record::new_entry();
    entry.front_end = QStringLiteral("qzvade");
    entry.operation = invocation.command_name;
    entry.adapter_driver = adapter_driver;
    entry.probe_serial = session.probe_serial();
    if (!invocation.file.isEmpty()) {
        entry.image_path = invocation.file;
        if (!record::file_crc32(invocation.file, &entry.image_size, &entry.image_crc32))
            entry.image_size = 0;
    }
    entry.serial_number = serial_number;
    entry.result = nothing_written ? record::Result::Skipped : record_result(exit_code);
    entry.duration_ms = now_ms();
    entry.failure = message;
    const record::ProductionRecord::Written written = production->append(entry);
    QJsonObject noted{{QStringLiteral("id"), entry.id}};
    switch (written.kind) {
    case record::ProductionRecord::Written::Stored:
        noted.insert(QStringLiteral("written"), QStringLiteral("stored"));
        break;
    case record::ProductionRecord::Written::KeptLocally:
        noted.insert(QStringLiteral("written"), QStringLiteral("kept_locally"));
        error_line(written.message);
        break;
    case record::ProductionRecord::Written::NotWritten:
        noted.insert(QStringLiteral("written"), QStringLiteral("not_written"));
        noted.insert(QStringLiteral("error"), written.message);
        error_line(written.message);
        break;
    }
    extra.insert(QStringLiteral("record"), noted);
    const bool lost = written.kind == record::ProductionRecord::Written::NotWritten;
    return lost && exit_code == Succeeded ? RecordNotWritten : exit_code;
}

QString ToolRun::read_write_data()
{
    // The size is measured against the memory it goes to before a byte is read: a file of
    // gigabytes costs nothing to refuse.
    const platform::OpenedFile opened =
        platform::open_regular_file(QFile::encodeName(invocation.file).toStdString());
    if (opened.status == platform::OpenedFile::Status::NotRegular)
        return QStringLiteral("not a regular file: ") + invocation.file;
    if (opened.status == platform::OpenedFile::Status::Failed)
        return QStringLiteral("cannot read %1: %2")
            .arg(invocation.file, QString::fromLocal8Bit(std::strerror(opened.error)));
    QFile file;
    file.open(opened.descriptor, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle);
    const chip_regions::Region region = chip_regions::region_at(*invocation.address);
    const quint32 room = chip_regions::room_at(*invocation.address);
    const auto too_large = [&](quint64 size) {
        return QStringLiteral("%1 holds %2 bytes, more than the %3 bytes of %4 from 0x%5 on")
            .arg(invocation.file)
            .arg(size)
            .arg(room)
            .arg(region.name)
            .arg(*invocation.address, 8, 16, QLatin1Char('0'));
    };
    if (opened.size > room)
        return too_large(opened.size);
    // One byte more than there is room for tells a file that grew since it was measured.
    data = file.read(qint64(room) + 1);
    if (quint64(data.size()) > room)
        return too_large(quint64(data.size()));
    if (data.isEmpty())
        return QStringLiteral("nothing to write in ") + invocation.file;
    return QString();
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
    QString reason = failure_text::connect_failure(session.server_errors());
    if (std::any_of(session.server_errors().begin(), session.server_errors().end(),
                    failure_text::is_busy_port))
        reason += QStringLiteral(", or give qzvade another with --port");
    if (session.server_end().kind == ServerEnd::Kind::Crashed)
        reason = Session::end_text(session.server_end());
    if (reason.isEmpty())
        reason = QStringLiteral("the debug server ended before the command channel opened");
    conclude(NoConnection, reason);
}

void ToolRun::run(Operation *operation, const std::function<void(const OperationResult &)> &then)
{
    connect(operation, &Operation::progress, this, [this](const OperationProgress &step) {
        progress.take(step, now_ms());
        emit progressed(step);
    });
    connect(operation, &Operation::finished, this, [this, then](const OperationResult &result) {
        if (concluded)
            return;
        // The core's result text is the final message, as the window shows it.
        if (result.outcome == OperationResult::Outcome::ConnectionLost)
            conclude(ConnectionLost, result.message);
        else if (result.outcome == OperationResult::Outcome::Failed)
            conclude(Failed, result.message);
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
        auto *program = new ProgramOperation(program_file, program_options());
        run(program, [this, program](const OperationResult &) {
            nothing_written = program->skipped();
            if (nothing_written && !invocation.quiet)
                err << "Flash already holds the image: nothing written\n";
            conclude(Succeeded);
        });
        break;
    }
    case Command::Verify:
        run(new VerifyOperation(program_file, invocation.address), succeed);
        break;
    case Command::Erase:
        run(new EraseChipOperation, succeed);
        break;
    case Command::Read: {
        auto *read = new ReadMemoryOperation(*invocation.address, invocation.size);
        run(read, [this, read](const OperationResult &) {
            if (!invocation.output.isEmpty()) {
                // A regular file is replaced whole or not at all; a FIFO or a character
                // device is written into, never replaced.
                int error = 0;
                if (!platform::replace_file(QFile::encodeName(invocation.output).toStdString(),
                                            read->bytes().constData(),
                                            std::size_t(read->bytes().size()), &error)) {
                    conclude(
                        UsageOrFileError,
                        QStringLiteral("cannot write %1: %2")
                            .arg(invocation.output, QString::fromLocal8Bit(std::strerror(error))));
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
    case Command::Record:
    case Command::Serials:
    case Command::Auto: // runs its own loop (AutoCommand)
        conclude(UsageOrFileError,
                 QStringLiteral("\"%1\" needs no debug server").arg(invocation.command_name));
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
        // Numbers as JSON numbers (hex words too); names such as "none" stay text.
        bool is_number = false;
        const qlonglong number = field.second.toLongLong(&is_number, 0);
        fields.insert(field.first,
                      is_number ? QJsonValue(double(number)) : QJsonValue(field.second));
        if (!invocation.json)
            out << field.first << '=' << field.second << '\n';
    }
    extra.insert(QStringLiteral("options"), fields);
}

flash_commands::ProgramOptions ToolRun::program_options() const
{
    flash_commands::ProgramOptions options;
    options.address = invocation.address;
    options.verify = invocation.verify;
    options.reset = invocation.reset;
    options.preverify = invocation.skip_unchanged;
    return options;
}

QJsonObject ToolRun::report_object() const
{
    QJsonObject object = report(invocation.command_name, final_code, final_message);
    if (nothing_written)
        object.insert(QStringLiteral("result"), QStringLiteral("skipped"));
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
    bar_clock.stop();
    progress.end(now_ms());
    if (production)
        exit_code = write_record(exit_code, message);
    // A server's reply may hold a line of megabytes; the user gets a line that can be read.
    const QString shown = log_text(message);
    if (!shown.isEmpty())
        err << "qzvade: " << shown << '\n';
    err.flush();
    // The server goes before the report does, so that nothing is left behind whatever the
    // reader of the report does next.
    session.end_and_wait();
    final_code = exit_code;
    final_message = shown;
    final_ms = now_ms();
    if (invocation.json && display.own_json_report)
        out << QJsonDocument(report_object()).toJson(QJsonDocument::Compact) << '\n';
    out.flush();
    QMetaObject::invokeMethod(
        this, [this, exit_code] { emit finished(exit_code); }, Qt::QueuedConnection);
}
