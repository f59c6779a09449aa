/*
 * Runs the debug server from a worker thread that blocks until the server ends. run() prepares the
 * launch, starts the process and reports output and end codes through signals. The process id and
 * the results are atomics, so other threads can read them and end_server() can act while run() is
 * waiting.
 */
#include "session/copenocdthread.h"

#include "platform/process_end.h"
#include "platform/process_kill.h"

#include <QFileInfo>
#include <QProcess>

namespace {

// The server goes when the thread that started it goes, even when the tool is killed or
// crashes: no server is left running for the next start to find.
class ServerProcess : public QProcess {
public:
    ServerProcess()
    {
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
        // Runs in the child between fork and exec, so it must not allocate memory or take locks.
        setChildProcessModifier([] { platform::end_with_parent(); });
#endif
    }

#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
protected:
    void setupChildProcess() override
    {
        platform::end_with_parent();
    }
#endif
};

} // namespace

COpenOCDThread::COpenOCDThread(QObject *parent) : QThread(parent) {}

void COpenOCDThread::set_launch(const ServerLaunch &server_launch)
{
    launch = server_launch;
    has_launch = true;
}

void COpenOCDThread::end_server(bool hard)
{
    // Read once, so the id tested is the id used even if run() clears it meanwhile.
    if (const qint64 running = pid)
        platform::end_process(running, hard);
}

void COpenOCDThread::run()
{
    if (!has_launch)
        launch = openocd_launch::window_launch(app_directory(),
                                               launch_settings(read_debugger_settings()));

    if (!launch.speed_script_path.isEmpty() &&
        !openocd_launch::write_config_script(launch.speed_script_path, launch.speed_script))
        emit openocd_console_stdout(
            openocd_launch::config_script_failure(launch.speed_script_path));

    if (launch.end_stale_server)
        platform::kill_process_by_name("openocd");

    // Created here rather than in the constructor, so that it belongs to the worker thread that
    // waits on it.
    ServerProcess server;
    server.setProcessChannelMode(QProcess::MergedChannels);
    server.setProcessEnvironment(openocd_launch::server_environment());
    // Runs on this worker thread, inside the blocking waits below.
    connect(
        &server, &QProcess::readyReadStandardOutput, &server,
        [this, &server] {
            emit openocd_console_stdout(
                openocd_launch::console_text(server.readAllStandardOutput()));
        },
        Qt::DirectConnection);

    if (!QFileInfo::exists(launch.program)) {
        emit openocd_thread_end(-2);
        server.close();
        return;
    }

    server.setWorkingDirectory(launch.working_directory);
    server.start(launch.program, launch.arguments, QIODevice::ReadWrite);
    if (server.waitForStarted(-1)) {
        pid = server.processId();
        platform::end_with_this_process(pid);
    } else
        emit openocd_thread_end(-1);
    // After a failed start this returns at once, and the 0 below follows the -1.
    server.waitForFinished(-1);
    // Cleared so that a later end_server() does not signal an id the system may have given to
    // another process.
    pid = 0;
    // The results are stored before the 0 is emitted, so its receiver can read them.
    exit_code = server.exitCode();
    exited_normally = server.exitStatus() == QProcess::NormalExit;
    server.close();
    emit openocd_thread_end(0);
}
