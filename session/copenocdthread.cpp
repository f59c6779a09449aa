#include "session/copenocdthread.h"

#include "platform/process_kill.h"
#include "session/openocd_launch.h"

#include <QFileInfo>
#include <QProcess>

COpenOCDThread::COpenOCDThread(QObject *parent) : QThread(parent) {}

void COpenOCDThread::run()
{
    const QString app_dir = app_directory();
    const DebuggerSettings settings = launch_settings(read_debugger_settings());

    const QString script_path = openocd_launch::config_script_path(app_dir);
    if (!openocd_launch::write_config_script(script_path, openocd_launch::config_script(settings)))
        emit openocd_console_stdout(openocd_launch::config_script_failure(script_path));

    platform::kill_process_by_name("openocd");

    QProcess server;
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

    const QString program = openocd_launch::program_path(app_dir);
    if (!QFileInfo::exists(program)) {
        emit openocd_thread_end(-2);
        server.close();
        return;
    }

    server.setWorkingDirectory(openocd_launch::working_directory(app_dir));
    server.start(program, openocd_launch::arguments(settings), QIODevice::ReadWrite);
    if (!server.waitForStarted(-1))
        emit openocd_thread_end(-1);
    server.waitForFinished(-1);
    server.close();
    emit openocd_thread_end(0);
}
