#include "server/server_process.h"

#include "platform/process_end.h"
#include "platform/process_kill.h"

#include <QDir>
#include <QFileInfo>
#include <QTimer>

namespace {

// The server goes when the tool goes, even when the tool is killed or crashes, and a
// terminal's interrupt reaches only the tool, which ends the server itself.
class ChildProcess : public QProcess {
public:
    explicit ChildProcess(QObject *parent) : QProcess(parent)
    {
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0) && defined(Q_OS_UNIX)
        setChildProcessModifier([] { prepare_child(); });
#endif
    }

private:
    static void prepare_child()
    {
        platform::leave_terminal_group();
        platform::end_with_parent();
    }

#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
protected:
    void setupChildProcess() override
    {
        prepare_child();
    }
#endif
};

} // namespace

ServerProcess::ServerProcess(QObject *parent) : QObject(parent), process(new ChildProcess(this))
{
    qRegisterMetaType<ServerEnd>();
    process->setProcessChannelMode(QProcess::MergedChannels);
    // Where the child cannot tie its end to the tool's itself (Windows), the tool does it as
    // soon as the child exists.
    connect(process, &QProcess::started, this,
            [this] { platform::end_with_this_process(process->processId()); });
    connect(process, &QProcess::readyReadStandardOutput, this, [this] {
        emit console_output(openocd_launch::console_text(process->readAllStandardOutput()));
    });
    connect(process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            report_end(ServerEnd::Kind::FailedToStart, 0);
    });
    connect(process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), this,
            [this](int code, QProcess::ExitStatus status) {
                // What it printed last comes before its end.
                const QByteArray rest = process->readAllStandardOutput();
                if (!rest.isEmpty())
                    emit console_output(openocd_launch::console_text(rest));
                // On a crash the exit code is the number of the signal that ended it.
                report_end(status == QProcess::CrashExit ? ServerEnd::Kind::Crashed
                                                         : ServerEnd::Kind::Exited,
                           code);
            });
}

ServerProcess::~ServerProcess()
{
    if (is_running()) {
        process->disconnect(this);
        process->kill();
        process->waitForFinished(1000);
    }
}

void ServerProcess::start(const ServerLaunch &launch)
{
    program = launch.program;
    if (!launch.search_first.isEmpty())
        QDir().mkpath(launch.search_first);
    // The console line comes from the event loop, as the server's own lines do.
    if (!launch.speed_script_path.isEmpty() &&
        !openocd_launch::write_config_script(launch.speed_script_path, launch.speed_script))
        QTimer::singleShot(0, this, [this, path = launch.speed_script_path] {
            emit console_output(openocd_launch::config_script_failure(path));
        });

    if (launch.end_stale_server)
        platform::kill_process_by_name("openocd");

    if (!QFileInfo::exists(launch.program)) {
        QTimer::singleShot(0, this, [this] { report_end(ServerEnd::Kind::Missing, 0); });
        return;
    }
    process->setProcessEnvironment(openocd_launch::server_environment());
    process->setWorkingDirectory(launch.working_directory);
    process->start(launch.program, launch.arguments, QIODevice::ReadWrite);
}

void ServerProcess::end(bool hard)
{
    platform::end_process(pid(), hard);
}

bool ServerProcess::wait_for_end(int ms)
{
    if (is_running())
        process->waitForFinished(ms);
    return !is_running();
}

bool ServerProcess::is_running() const
{
    return process->state() != QProcess::NotRunning;
}

qint64 ServerProcess::pid() const
{
    return process->state() == QProcess::Running ? process->processId() : 0;
}

void ServerProcess::report_end(ServerEnd::Kind kind, int code)
{
    if (has_ended)
        return;
    has_ended = true;
    emit ended(ServerEnd{kind, code, program});
}
