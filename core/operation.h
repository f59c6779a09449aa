#pragma once

#include "server/log_entry.h"
#include "server/telnet_reply_parser.h"

#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <optional>

// Where an operation stands in one of its phases. Both front ends draw from these events
// alone: the window its progress pop-ups, the command-line tool its bar and summary lines.
// Each phase an operation enters reports Started, then Progressed any number of times, then
// Finished (its count reached its total) or Failed (another phase began, or the operation
// ended, short of it). Every event carries the figures as they stand.
struct OperationProgress {
    // Compare: the chip's checksums decide which flash sectors differ from the image.
    enum class Phase { Erase, Program, Verify, Read, Write, Compare };
    enum class Step { Started, Progressed, Finished, Failed };
    Phase phase = Phase::Erase;
    qint64 done = 0;  // units finished: sectors, pages, bytes or byte writes (Compare: sectors)
    qint64 total = 0; // units the phase has so far announced; 0 while unknown
    qint64 bytes = 0; // bytes of the phase handled so far
    Step step = Step::Progressed;

    bool is_complete() const { return total > 0 && done >= total; }
    bool ends_phase() const { return step == Step::Finished || step == Step::Failed; }
};

// How an operation ended.
struct OperationResult {
    enum class Outcome { Succeeded, Failed, ConnectionLost };
    Outcome outcome = Outcome::Succeeded;
    QString message; // why it failed or was cut off, in the server's words where it gave some

    static OperationResult succeeded(const QString &message = QString())
    {
        return {Outcome::Succeeded, message};
    }
    static OperationResult failed(const QString &message) { return {Outcome::Failed, message}; }
    static OperationResult connection_lost(const QString &message)
    {
        return {Outcome::ConnectionLost, message};
    }
};

// One job on the target: a few commands sent one after another over the command channel,
// the server's replies to them, progress events on the way and one result at the end. The
// session runs one operation at a time, in the order they were handed to it, and gives each
// only the replies to its own commands.
class Operation : public QObject {
    Q_OBJECT

public:
    explicit Operation(QObject *parent = nullptr);

    // Short name of what it does ("program", "read"), for messages and reports.
    virtual QString name() const = 0;

    // The next command to send; empty when the operation has sent all it needs.
    virtual QString next_command() = 0;
    // How fast the adapter clocks the link, in kHz. A command that moves many bytes may take
    // as long as they need at this speed; without it, the slowest clock offered is assumed.
    void set_adapter_khz(int khz);

    // Called by the session: the next command (next_command), its deadline started; empty
    // when the operation has sent all it needs.
    QString start_next_command();
    // Called by the session when the prompt after the command in flight has come.
    void end_command();
    // How long the command in flight may take before the operation gives up on the server.
    virtual qint64 command_deadline_ms() const;

    // One thing the server said while a command of this operation was in flight.
    virtual void take_event(const ChannelEvent &event);
    // The prompt after the command in flight has come.
    virtual void command_done() {}
    // All commands are answered: how it went.
    virtual OperationResult conclude() = 0;

    // Reply lines of the server (made-up progress texts left out), trimmed, in order.
    const QStringList &reply_lines() const { return lines; }
    // The result, once finished has been emitted.
    const OperationResult &result() const { return final_result; }
    bool is_finished() const { return has_finished; }

    // Called by the session: records the result and tells whoever listens.
    void finish(const OperationResult &result);
    // Called by the session with the log's rendering of a reply to one of its commands.
    void log_reply(const QVector<LogEntry> &entries);

signals:
    void progress(const OperationProgress &progress);
    // A reply line as the window's log shows it (run control, flash, memory writes).
    void reply_logged(const LogEntry &entry);
    void finished(const OperationResult &result);
    // The command in flight got no complete answer within its deadline. The channel is then
    // in an unknown state: the session ends the connection with this result.
    void unanswered(const OperationResult &result);

protected:
    // Bytes the command last returned by next_command moves over the link (a read, a
    // program, a verify); 0 for one that moves a few words.
    virtual qint64 command_link_bytes() const { return 0; }
    // Whether the reply to the command in flight goes to the log; not for a command whose
    // answer is the operation's own business (a checksum it decides by).
    virtual bool logs_reply() const { return true; }

    // Reports a phase's figures as they stand now (their step is ignored); the progress
    // signal carries them as the phase's Started, Progressed or Finished event, after a
    // Failed one for a different phase left short.
    void report_progress(const OperationProgress &figures);

    // Keeps a reply line; the default take_event calls it for each server line. After 4 Mi
    // characters or 20000 lines, further lines are dropped and one note line says so.
    void keep_line(const QString &line);

private:
    // Ends the phase in progress short of its total.
    void fail_open_phase();

    std::optional<OperationProgress> open_phase;
    QStringList lines;
    qint64 kept_chars = 0;
    bool lines_cut = false;
    OperationResult final_result;
    bool has_finished = false;
    int adapter_khz = 0;
    QTimer deadline;
};

Q_DECLARE_METATYPE(OperationProgress)
Q_DECLARE_METATYPE(OperationResult)
