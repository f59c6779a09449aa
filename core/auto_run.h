#pragma once

#include "core/recorded_run.h"
#include "core/session.h"
#include "optionbytes/option_bytes.h"
#include "record/serial_image.h"
#include "server/flash_commands.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>

class QTemporaryDir;
namespace record {
class ProductionRecord;
}

// What an automatic run does to each board.
struct AutoRunSettings {
    QString image_path;                     // absolute: the server runs in a folder of its own
    flash_commands::ProgramOptions program; // verify on; preverify is Skip Unchanged
    QString serial_scheme;                  // empty: no serial number
    // Option bytes written after a good verify: the words to write, given those the chip holds.
    // Empty: none are written.
    std::function<OptionBytes(const OptionBytes &chip_words)> options_after;
    int count = 0;     // boards to do before the run ends; 0: until stopped
    int poll_ms = 250; // presence and removal are checked at most this often
    // The production record each board's entry goes to (not owned); none when null.
    record::ProductionRecord *record = nullptr;
    QString front_end = QStringLiteral("qzvade");
    QString adapter_driver;
};

// How one board went.
struct AutoBoardResult {
    int number = 0; // 1 for the first board of the run
    bool passed = false;
    bool skipped = false; // Skip Unchanged found the image already there
    // The sectors Skip Unchanged wrote and found holding the image; nothing without it.
    std::optional<ProgramOperation::SectorCount> sectors;
    bool removed = false;  // taken away before it was done
    QString reason;        // why it failed; empty when it passed
    QString serial_number; // the number written into it; empty without a scheme
    qint64 duration_ms = 0;
    QString record_error; // the board's entry could not be written anywhere: why
    // The board's entry was kept locally or not written at all: what to show in red.
    QString record_note;
};

// Automatic mode on one probe: waits for a board, programs and verifies it (with a serial
// number and option bytes when asked), reports PASS or FAIL, waits until the board is taken
// away, and begins again, with the server up all along. Qt Core only: the window and qzvade
// show its events.
//
// A board that answers but fails is FAIL and is not tried again until it has been taken away
// and put back. Detection polls one small SRAM read, quietly: the session's log lines of a poll
// are not passed on. A target the server reports anew while a result is shown is another
// board, even when no poll found the socket empty in between (a swap quicker than a poll).
class AutoRun : public QObject {
    Q_OBJECT

public:
    enum class State {
        Idle,            // not started, or ended
        WaitingForBoard, // the server starts, or polls for a board
        Programming,     // erasing, writing, verifying (progress() carries the percentage)
        WritingOptions,  // the option bytes after a good verify
        RemoveBoard,     // the board's result is shown; waiting until it is taken away
    };
    Q_ENUM(State)

    // How the run ended.
    enum class Ending {
        Completed,   // --count boards done
        Stopped,     // stop_between_boards() took effect between boards
        Interrupted, // stop_now()
        Lost,        // the server or probe went away, or could not be started
        Refused,     // a board came and no serial number could be had for it (refusal())
    };
    Q_ENUM(Ending)

    // `start_server` starts `session`'s server (for instance Session::start(launch, port)); it is
    // called again while no board has come yet and the server ends for want of one.
    AutoRun(Session &session, AutoRunSettings settings, std::function<bool(Session &)> start_server,
            QObject *parent = nullptr);
    ~AutoRun() override;

    void start();
    // The run ends once no board is in work: at once while waiting, else after the board's
    // result (programming is never cut short).
    void stop_between_boards();
    // The run ends at once: the server is ended, a board in work is recorded as interrupted.
    void stop_now();

    State state() const { return current; }
    int passed() const { return pass_count; }
    int failed() const { return fail_count; }
    int total() const { return pass_count + fail_count; }
    bool is_running() const { return running; }
    // The board in work, or the last one.
    const AutoBoardResult &last_result() const { return board; }
    // Why the run ended Refused: the scheme, the image or the record's database.
    record::SerialImage::Refusal refusal() const { return refused_for; }

    // "WAITING FOR BOARD", "PROGRAMMING 45 %", "PASS", "FAIL: reason", "REMOVE BOARD".
    QString state_text() const;

signals:
    void state_changed(AutoRun::State state);
    void progress(int percent); // while Programming
    void board_finished(const AutoBoardResult &result);
    void counters_changed(int passed, int failed, int total);
    // The session's log without what the presence polls make it say.
    void log_entry(const LogEntry &entry);
    void finished(AutoRun::Ending ending, const QString &message);

private:
    void on_session_state(Session::State state);
    void schedule_poll(int delay_ms);
    void poll();
    void on_presence(bool present, const OperationResult &result);
    void on_target_reported_again();
    void begin_board();
    void program_board();
    void write_options();
    void board_done(bool passed, const QString &reason, bool lost = false);
    // The board cannot be worked on (no serial number to be had): the run ends.
    void refuse_board(record::SerialImage::Refusal why, const QString &reason);
    void check_removed_after_failure(const QString &reason);
    void write_record(const RecordedRun::Ending &ending);
    void set_state(State state);
    void end(Ending ending, const QString &message);
    void run(Operation *operation, std::function<void(const OperationResult &)> then);
    int percent_of(const OperationProgress &step);

    Session &session;
    AutoRunSettings settings;
    std::function<bool(Session &)> start_server;
    State current = State::Idle;
    bool running = false;
    bool stop_requested = false;
    bool polling_quietly = false;
    bool board_in_work = false;
    int confirmations = 0; // presence polls in a row that found a board
    int pass_count = 0;
    int fail_count = 0;
    int last_percent = -1;
    record::SerialImage::Refusal refused_for = record::SerialImage::Refusal::None;
    AutoBoardResult board;
    QString program_file;
    std::unique_ptr<QTemporaryDir> serial_folder;
    std::unique_ptr<RecordedRun> recorded; // the board in work, or the last one
    QTimer poll_timer;
};

Q_DECLARE_METATYPE(AutoBoardResult)
