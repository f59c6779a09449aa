#include "core/auto_run.h"

#include "chip/memory_map.h"
#include "core/flash_operations.h"
#include "core/memory_operations.h"
#include "core/option_byte_operations.h"
#include "core/recorded_run.h"
#include "memory/flash_image.h"
#include "record/production_record.h"
#include "record/serial_image.h"
#include "server/server_dialect.h"

#include <QTemporaryDir>

#include <algorithm>

namespace {

// The presence check: one word of SRAM, which answers on any chip, read-protected or not.
constexpr quint32 presence_address = chip::sram_base;
constexpr quint32 presence_bytes = 4;
// A board found is looked at once more this much later before it is worked on: contacts
// settle, and a server that found the target again renews the channel in between.
constexpr int settle_ms = 40;
// After an option-byte write the chip resets; its words are read back this often, this many
// times, before the board fails.
constexpr int option_readback_tries = 8;

bool no_target_at_start(const QStringList &errors)
{
    return std::any_of(errors.begin(), errors.end(), [](const QString &error) {
        return server_dialect::classify(error).failure == server_dialect::Failure::TargetSilent;
    });
}

} // namespace

AutoRun::AutoRun(Session &target_session, AutoRunSettings run_settings,
                 std::function<bool(Session &)> starter, QObject *parent)
    : QObject(parent), session(target_session), settings(std::move(run_settings)),
      start_server(std::move(starter))
{
    qRegisterMetaType<AutoBoardResult>();
    poll_timer.setSingleShot(true);
    connect(&poll_timer, &QTimer::timeout, this, &AutoRun::poll);
    connect(&session, &Session::state_changed, this, &AutoRun::on_session_state);
    connect(&session, &Session::target_reported_again, this, &AutoRun::on_target_reported_again);
    connect(&session, &Session::log_entry, this, [this](const LogEntry &entry) {
        if (!polling_quietly)
            emit log_entry(entry);
    });
    connect(&session, &Session::channel_failed, this, [this] {
        if (running)
            end(Ending::Lost, QStringLiteral("could not open the command channel"));
    });
}

AutoRun::~AutoRun() = default;

QString AutoRun::state_text() const
{
    switch (current) {
    case State::Idle:
        return QString();
    case State::WaitingForBoard:
        return QStringLiteral("WAITING FOR BOARD");
    case State::Programming:
        return QStringLiteral("PROGRAMMING %1 %").arg(qMax(0, last_percent));
    case State::WritingOptions:
        return QStringLiteral("WRITING OPTION BYTES");
    case State::RemoveBoard:
        return board.passed ? QStringLiteral("PASS") : QStringLiteral("FAIL: ") + board.reason;
    }
    return QString();
}

void AutoRun::start()
{
    if (running)
        return;
    running = true;
    stop_requested = false;
    polling_quietly = true;
    confirmations = 0;
    refused_for = record::SerialImage::Refusal::None;
    set_state(State::WaitingForBoard);
    if (session.is_connected())
        schedule_poll(0);
    else if (session.state() == Session::State::Idle && !start_server(session))
        end(Ending::Lost, QStringLiteral("the debug server could not be started"));
}

void AutoRun::stop_between_boards()
{
    if (!running)
        return;
    stop_requested = true;
    if (!board_in_work)
        end(Ending::Stopped, QString());
}

void AutoRun::stop_now()
{
    if (!running)
        return;
    if (board_in_work) {
        board.reason = QStringLiteral("interrupted");
        board.duration_ms = recorded->elapsed_ms();
        write_record(RecordedRun::Ending::interrupted());
        board_in_work = false;
    }
    end(Ending::Interrupted, QStringLiteral("interrupted"));
    session.end_and_wait();
}

void AutoRun::on_session_state(Session::State state)
{
    if (!running)
        return;
    if (state == Session::State::Connected) {
        polling_quietly = true;
        schedule_poll(0);
        return;
    }
    if (state != Session::State::Idle)
        return;
    if (board_in_work) {
        board_done(false, QStringLiteral("connection lost: the debug server ended"), true);
        return;
    }
    // Upstream ends at once when no target answers at its start: with no board in the socket
    // yet, start it again a poll later.
    if (no_target_at_start(session.server_errors())) {
        QTimer::singleShot(settings.poll_ms, this, [this] {
            if (running && session.state() == Session::State::Idle && !start_server(session))
                end(Ending::Lost, QStringLiteral("the debug server could not be started"));
        });
        return;
    }
    QString reason = session.server_errors().join(QStringLiteral("; "));
    if (reason.isEmpty())
        reason = session.remote_failure();
    if (reason.isEmpty())
        reason = QStringLiteral("the debug server ended");
    end(Ending::Lost, reason);
}

void AutoRun::schedule_poll(int delay_ms)
{
    if (running)
        poll_timer.start(delay_ms);
}

void AutoRun::poll()
{
    if (!running || !session.is_connected())
        return;
    if (stop_requested && !board_in_work) {
        end(Ending::Stopped, QString());
        return;
    }
    auto *read = new ReadMemoryOperation(presence_address, presence_bytes);
    connect(read, &Operation::finished, this, [this, read](const OperationResult &result) {
        on_presence(result.outcome == OperationResult::Outcome::Succeeded &&
                        read->bytes().size() == int(presence_bytes),
                    result);
    });
    session.run(read);
}

void AutoRun::on_presence(bool present, const OperationResult &result)
{
    if (!running)
        return;
    if (result.outcome == OperationResult::Outcome::ConnectionLost) {
        // The server found a target again and the session renewed its channel: ask again.
        // A server that ended is taken care of by on_session_state.
        confirmations = 0;
        if (session.is_connected())
            schedule_poll(settle_ms);
        return;
    }
    if (current == State::WaitingForBoard) {
        if (!present) {
            confirmations = 0;
            schedule_poll(settings.poll_ms);
        } else if (++confirmations < 2) {
            schedule_poll(settle_ms);
        } else {
            begin_board();
        }
        return;
    }
    if (current == State::RemoveBoard) {
        if (present) {
            schedule_poll(settings.poll_ms);
            return;
        }
        confirmations = 0;
        set_state(State::WaitingForBoard);
        schedule_poll(settings.poll_ms);
    }
}

// The server examined a target again, which it does only after losing one: the board whose
// result is shown has left, and what answers now is a board to work on, however quickly it
// took the other's place. (A board in work hears of it as its step failing.)
void AutoRun::on_target_reported_again()
{
    if (!running || board_in_work)
        return;
    confirmations = 0;
    set_state(State::WaitingForBoard);
    // A presence read in flight is cut off by the renewed channel and asks again by itself.
    if (poll_timer.isActive())
        schedule_poll(settle_ms);
}

void AutoRun::begin_board()
{
    board_in_work = true;
    board = AutoBoardResult{};
    board.number = total() + 1;
    polling_quietly = false;
    last_percent = -1;
    program_file = settings.image_path;
    serial_folder.reset();
    if (!settings.serial_scheme.isEmpty()) {
        // A board without a number is never worked on, so it is no board of the run and no
        // device on record; no number for this board means none for the next one either.
        if (!settings.record) {
            refuse_board(record::SerialImage::Refusal::Database,
                         QStringLiteral("no production record to take serial numbers from"));
            return;
        }
        // The copy with the number goes to a temporary folder: one the server cannot take a
        // file from would cost a number and program nothing.
        if (const QString refusal = flash_commands::temporary_folder_refusal(
                flash_commands::PathUse::Program, settings.program);
            !refusal.isEmpty()) {
            refuse_board(record::SerialImage::Refusal::File, refusal);
            return;
        }
        record::SerialImage image = record::prepare_serial_image(
            *settings.record, settings.image_path,
            settings.program.address.value_or(image_load_offset(settings.image_path)),
            settings.serial_scheme);
        if (!image.ok()) {
            refuse_board(image.refusal, image.message);
            return;
        }
        board.serial_number = image.taken.text;
        program_file = image.file;
        serial_folder = std::move(image.folder);
    }
    recorded = std::make_unique<RecordedRun>(
        settings.record,
        RecordedRun::Subject{settings.front_end, QStringLiteral("program"), settings.adapter_driver,
                             settings.image_path, board.serial_number});
    recorded->start();
    program_board();
}

void AutoRun::program_board()
{
    set_state(State::Programming);
    auto *program = new ProgramOperation(program_file, settings.program);
    connect(program, &Operation::progress, this, [this](const OperationProgress &step) {
        const int percent = percent_of(step);
        if (percent != last_percent) {
            last_percent = percent;
            emit progress(percent);
        }
    });
    run(program, [this, program](const OperationResult &) {
        board.skipped = program->skipped();
        board.sectors = program->sectors();
        if (settings.options_after)
            write_options();
        else
            board_done(true, QString());
    });
}

int AutoRun::percent_of(const OperationProgress &step)
{
    // Erase (and Skip Unchanged's compare before it) takes the first tenth, writing the next
    // eight, verify the last.
    const double part = step.total > 0 ? double(step.done) / double(step.total) : 0.0;
    int percent = 0;
    switch (step.phase) {
    case OperationProgress::Phase::Compare:
    case OperationProgress::Phase::Erase:
        percent = int(10 * part);
        break;
    case OperationProgress::Phase::Verify:
        percent = 90 + int(10 * part);
        break;
    default:
        percent = 10 + int(80 * part);
        break;
    }
    return qBound(qMax(0, last_percent), percent, 100);
}

void AutoRun::write_options()
{
    set_state(State::WritingOptions);
    auto *read = new ReadOptionBytesOperation;
    run(read, [this, read](const OperationResult &) {
        if (!read->words()) {
            check_removed_after_failure(QStringLiteral("options failed: the chip's option bytes "
                                                       "could not be read"));
            return;
        }
        const OptionBytes wanted = settings.options_after(*read->words());
        run(new WriteOptionBytesOperation(wanted), [this, wanted](const OperationResult &) {
            // The chip reloads its options with a reset; the words are read back until it
            // answers again, and must be those written.
            auto readback = std::make_shared<std::function<void(int)>>();
            *readback = [this, wanted, readback](int tries_left) {
                auto *check = new ReadOptionBytesOperation;
                connect(check, &Operation::finished, this,
                        [this, check, wanted, readback, tries_left](const OperationResult &result) {
                            if (!running || !board_in_work)
                                return;
                            if (!session.is_connected() &&
                                result.outcome != OperationResult::Outcome::Succeeded) {
                                board_done(false, result.message, true);
                                return;
                            }
                            if (result.outcome == OperationResult::Outcome::Succeeded &&
                                check->words()) {
                                if (*check->words() == wanted)
                                    board_done(true, QString());
                                else
                                    board_done(false, QStringLiteral("the option bytes read back "
                                                                     "differ from those written"));
                                return;
                            }
                            if (tries_left <= 1) {
                                check_removed_after_failure(
                                    QStringLiteral("the option bytes could not be read back: ") +
                                    result.message);
                                return;
                            }
                            QTimer::singleShot(settings.poll_ms, this, [readback, tries_left] {
                                (*readback)(tries_left - 1);
                            });
                        });
                session.run(check);
            };
            (*readback)(option_readback_tries);
        });
    });
}

void AutoRun::run(Operation *operation, std::function<void(const OperationResult &)> then)
{
    connect(operation, &Operation::finished, this, [this, then](const OperationResult &result) {
        if (!running || !board_in_work)
            return;
        if (result.outcome == OperationResult::Outcome::Succeeded) {
            then(result);
            return;
        }
        // The core has said what went wrong, naming the operation where that helps:
        // the board's reason is that text, as qzvade's own commands show it.
        if (result.outcome == OperationResult::Outcome::ConnectionLost && !session.is_connected()) {
            board_done(false, result.message, true);
            return;
        }
        check_removed_after_failure(result.message);
    });
    session.run(operation);
}

// A step failed: a board no longer in the socket was taken away, which is the reason to show.
void AutoRun::check_removed_after_failure(const QString &reason)
{
    auto *read = new ReadMemoryOperation(presence_address, presence_bytes);
    connect(read, &Operation::finished, this, [this, read, reason](const OperationResult &result) {
        if (!running || !board_in_work)
            return;
        const bool present = result.outcome == OperationResult::Outcome::Succeeded &&
                             read->bytes().size() == int(presence_bytes);
        if (present) {
            board_done(false, reason);
            return;
        }
        // A connection gone under the board tells nothing of the board: the failure stands.
        if (result.outcome == OperationResult::Outcome::ConnectionLost || !session.is_connected()) {
            board_done(false, reason, true);
            return;
        }
        emit log_entry(LogEntry{LogEntry::Error, reason});
        board.removed = true;
        board_done(false, QStringLiteral("board removed"));
    });
    session.run(read);
}

void AutoRun::board_done(bool passed, const QString &reason, bool lost)
{
    if (!board_in_work)
        return;
    board_in_work = false;
    polling_quietly = true;
    serial_folder.reset();
    board.passed = passed;
    board.reason = reason;
    board.duration_ms = recorded->elapsed_ms();
    write_record(lost     ? RecordedRun::Ending::connection_lost(reason)
                 : passed ? RecordedRun::Ending::succeeded(board.skipped).counting(board.sectors)
                          : RecordedRun::Ending::failed(reason));
    (passed ? pass_count : fail_count) += 1;
    emit board_finished(board);
    emit counters_changed(pass_count, fail_count, total());
    if (lost) {
        end(Ending::Lost, reason);
        return;
    }
    if (settings.count > 0 && total() >= settings.count) {
        end(Ending::Completed, QString());
        return;
    }
    if (stop_requested) {
        end(Ending::Stopped, QString());
        return;
    }
    confirmations = 0;
    // A board taken away already waits for the next one at once.
    set_state(board.removed ? State::WaitingForBoard : State::RemoveBoard);
    schedule_poll(settings.poll_ms);
}

void AutoRun::refuse_board(record::SerialImage::Refusal why, const QString &reason)
{
    board_in_work = false;
    polling_quietly = true;
    refused_for = why;
    end(Ending::Refused, reason);
}

void AutoRun::write_record(const RecordedRun::Ending &ending)
{
    const auto written = recorded->finish(ending, session.probe_serial());
    if (!written)
        return;
    // Kept locally it is still on record, delivered later; only an entry lost is an error.
    if (written->lost())
        board.record_error = written->message;
    if (!written->stored()) {
        board.record_note = written->message;
        emit log_entry(LogEntry{LogEntry::Error, written->message});
    }
}

void AutoRun::set_state(State state)
{
    if (current == state)
        return;
    current = state;
    emit state_changed(state);
}

void AutoRun::end(Ending ending, const QString &message)
{
    if (!running)
        return;
    running = false;
    poll_timer.stop();
    polling_quietly = false;
    set_state(State::Idle);
    emit finished(ending, message);
}
