#pragma once

#include "core/operation.h"
#include "server/log_entry.h"
#include "server/openocd_launch.h"
#include "server/server_process.h"
#include "settings/server_settings.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <optional>

class CTelnet;
class CommandLink;

// One connection to the target: a run of the debug server, the console lines it prints, the
// command channel to it, and the operations that go over that channel one after another. Or,
// with a server that runs on another machine, the command channel to it alone.
//
// Idle -> Starting (start, open_remote) -> Connected (the channel's banner) -> Idle (the
// server ended, or the remote's channel closed, for whatever reason). Everything runs on the
// thread that owns the session, driven by its event loop: the server is a child process whose
// output and end arrive as signals.
class Session : public QObject {
    Q_OBJECT

public:
    enum class State { Idle, Starting, Connected };
    Q_ENUM(State)

    explicit Session(QObject *parent = nullptr);
    // Ends a running server and waits for it.
    ~Session() override;

    // Starts a server as `launch` says, with the channel on 127.0.0.1:`port`. False when a
    // session exists already.
    bool start(const ServerLaunch &launch, quint16 port);
    // Opens the command channel to a server that runs elsewhere: nothing is started here, and
    // the session's end closes the channel only. A remote that refuses, stays silent for
    // remote_greeting_limit_ms or closes the channel ends the session, with remote_failure
    // saying which. False when a session exists already.
    bool open_remote(const RemoteServer &remote);
    // The user's own Disconnect: ends the server (a remote's channel); the session then ends
    // as "Disconnected".
    void disconnect_from_target();
    // Ends the server and waits until it is gone (closing the window, leaving the tool); with
    // a remote server, closes the channel.
    void end_and_wait();

    State state() const { return current_state; }
    bool is_connected() const { return current_state == State::Connected; }
    // True while a Disconnect the user asked for ends the session: what it cuts off did not
    // fail.
    bool is_disconnecting() const { return end_cause == EndCause::User; }
    // The command whose reply is being read; empty when none.
    QString current_command() const;
    // The server's process id while it runs, else 0.
    qint64 server_pid() const;
    // Error lines the server printed on its console before the channel opened.
    const QStringList &server_errors() const { return early_errors; }
    // The serial number of the probe the server opened, as its console named it; else empty.
    QString probe_serial() const { return console_probe_serial; }
    // The core's run state as the server last told it ("halted", "running", ...): every reply
    // to a command that asks for the target table updates it, and so does the server's report
    // that the core halted. Empty while unknown and once the session is idle.
    const QString &core_state() const { return current_core_state; }
    // What the last start launched: the program and the adapter driver and clock in force.
    const ServerLaunch &launched() const { return last_launch; }
    // How the last run of the server ended; valid once the session is idle again.
    const ServerEnd &server_end() const { return last_end; }
    // The server elsewhere that the session reaches (open_remote), kept until the next start;
    // nothing for a server started here.
    const std::optional<RemoteServer> &remote_server() const { return remote; }
    // Why the last session with a remote server ended by itself ("... refused the
    // connection", "... closed the connection"); empty when it was ended here.
    const QString &remote_failure() const { return remote_end; }
    // A server answers a connection with its banner at once; one that has not within this
    // long is given up on (a host that drops the connection, a port that is no server's).
    static constexpr int remote_greeting_limit_ms = 10000;
    // The words both front ends use for a server that ended by itself before or while it
    // served ("debug server crashed (signal 9)"); empty for a clean or requested end.
    static QString end_text(const ServerEnd &end);
    // How long a server may take to report the target before a front end gives up on it, and
    // the words for that.
    static constexpr int connect_limit_ms = 30000;
    static QString connect_limit_text();

    // Where the command channel's bytes go: by default the server's telnet port at `host`
    // (this machine's, or a remote's). Tests hand the session an in-process link instead.
    using LinkFactory = std::function<CommandLink *(const QString &host, quint16 port)>;
    void set_link_factory(LinkFactory factory);

    // Queues `operation` behind those already handed over and takes ownership of it; it is
    // deleted after its finished signal. Its finished signal always comes from the event
    // loop, never from inside this call nor from inside the channel's reading, so that its
    // handlers may run an event loop of their own (a modal box). Without a connection, or
    // while the session ends, it finishes as connection lost.
    void run(Operation *operation);

signals:
    void log_entry(const LogEntry &entry);
    void state_changed(Session::State state);
    // The command channel could not be opened ("connect failed"); the server runs on.
    void channel_failed();
    void operation_finished(Operation *operation);
    void core_state_changed(const QString &state);
    // While connected, the server reported the target anew ("SWD DPIDR" again): it examined
    // a target after losing it, which on a fixture is another board, however quick the swap.
    // The channel has been renewed by then.
    void target_reported_again();

private:
    // Why the session is ending, when the session itself ended the server.
    enum class EndCause { None, User, ProbeLost, Unanswered };

    void on_console_output(const QString &text);
    void on_server_end(const ServerEnd &end);
    void open_command_channel();
    void on_connectedok();
    void on_channel_failed();
    void on_event(const ChannelEvent &event);
    void on_command_finished(quint64 tag);
    void on_channel_lost();
    // A session with a remote server ends (ended here, refused, silent, closed): the channel
    // closes, as the server's end does it for one started here. From the event loop, since
    // the news may come inside one of the channel's signals.
    void end_remote(EndCause cause, const QString &failure);
    void on_remote_end();
    void on_remote_greeting_limit();

    void set_state(State state);
    void set_core_state(const QString &state);
    void log(LogEntry::Severity severity, const QString &text);
    void end_server(EndCause cause);
    void discard_channel();
    void start_next_operation();
    void send_next_command();
    void finish(Operation *operation, const OperationResult &result);
    void finish_all(const OperationResult &result);
    // As finish_all, from the event loop: for news that arrives inside one of the channel's
    // signals, whose handlers must not run an event loop of their own (nor end the channel)
    // under it. Until then the operations hear nothing more and nothing new starts.
    void finish_all_soon(const OperationResult &result);
    // Takes in console output before the channel opens; returns its complete "Error: " lines.
    QStringList collect_console_errors(const QString &text);
    void log_early_errors(const QStringList &lines);

    ServerProcess *server = nullptr;
    ServerLaunch last_launch;
    ServerEnd last_end;
    LinkFactory make_link;
    CTelnet *telnet = nullptr;
    quint16 telnet_port = 4444;
    std::optional<RemoteServer> remote;
    QString remote_end;
    QTimer remote_greeting_limit;
    bool remote_accepted = false; // the remote's port took the connection
    bool remote_ending = false;   // on_remote_end is on its way
    bool remote_end_told = false; // operations cut off carried remote_end
    State current_state = State::Idle;
    EndCause end_cause = EndCause::None;
    QStringList early_errors;
    QString console_partial_line;
    QString console_probe_serial;
    QString current_core_state;

    // Set while finish_all_soon waits for the event loop; the server's end uses it instead of
    // its own words.
    std::optional<OperationResult> lost_result;

    QList<Operation *> waiting;
    Operation *active = nullptr;
    quint64 active_tag = 0;
};
