/*
 * Runs the simulated debug server as a child process and judges from its console text and telnet
 * port when it is ready. start() builds the environment, launches the program and waits; console()
 * and the waiting methods share output_. That buffer grows only when a method here reads the
 * process.
 */
#include "sim_server.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QTcpSocket>
#include <QThread>

SimStateFile::SimStateFile() = default;

QString SimStateFile::path() const
{
    return dir_.filePath(QStringLiteral("chip.state"));
}

void SimStateFile::exportToEnvironment() const
{
    qputenv("QZSIM_STATE", QFile::encodeName(path()));
}

SimServer::SimServer(QStringList args, QMap<QString, QString> env, QString statePath)
    : args_(std::move(args)), env_(std::move(env)), statePath_(std::move(statePath))
{
    // Chosen once here, not in start(), so restart() finds the same chip state. stateDir_ is
    // declared after statePath_, so it exists only once this body runs.
    if (statePath_.isEmpty())
        statePath_ = stateDir_.filePath(QStringLiteral("chip.state"));
    process_.setProcessChannelMode(QProcess::MergedChannels);
}

SimServer::~SimServer()
{
    stop();
}

QString SimServer::program()
{
    return QStringLiteral(QZ_OPENOCD_PROGRAM);
}
QString SimServer::scriptsDir()
{
    return QStringLiteral(QZ_OPENOCD_SCRIPTS);
}

QStringList SimServer::cmsisDapArgs()
{
    return {QStringLiteral("-f"), QStringLiteral("interface/cmsis-dap.cfg"), QStringLiteral("-f"),
            QStringLiteral("target/qz32f030.cfg")};
}

QStringList SimServer::jlinkArgs()
{
    return {QStringLiteral("-f"), QStringLiteral("interface/jlink.cfg"), QStringLiteral("-f"),
            QStringLiteral("target/qz32f030.cfg")};
}

bool SimServer::writeAdapterSpeed(const QString &khz)
{
    QFile f(scriptsDir() + QStringLiteral("/config.tcl"));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return f.write("adapter speed " + khz.toLocal8Bit()) > 0;
}

void SimServer::readOutput()
{
    if (process_.isOpen())
        output_ += process_.readAll();
}

QString SimServer::console()
{
    readOutput();
    return QString::fromUtf8(output_);
}

bool SimServer::start(int timeoutMs)
{
    stop();
    // Cleared after stop(), which collects the old server's last output: a listening line left
    // over from it would end the wait below at once.
    output_.clear();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QZSIM_STATE"), statePath_);
    // Inserted last, so an entry in env_ replaces an inherited variable of the same name, and even
    // QZSIM_STATE.
    for (auto it = env_.constBegin(); it != env_.constEnd(); ++it)
        env.insert(it.key(), it.value());
    process_.setProcessEnvironment(env);
    process_.setWorkingDirectory(QFileInfo(program()).absolutePath());
    process_.start(program(), args_);
    if (!process_.waitForStarted(timeoutMs))
        return false;
    // The port listens before the debug port answers; the start-up ends with the gdb line.
    if (!waitForConsole(QStringLiteral("Listening on port 3333 for gdb connections"), timeoutMs))
        return false;
    QTcpSocket probe;
    probe.connectToHost(QStringLiteral("127.0.0.1"), telnetPort());
    const bool accepted = probe.waitForConnected(timeoutMs);
    probe.abort();
    return accepted;
}

quint16 SimServer::telnetPort() const
{
    // The whole setting is one argument: "telnet_port 4455" loses its 12-character prefix and
    // gives 4455. The first match wins, and text that is no number gives 0.
    for (const QString &arg : args_)
        if (arg.startsWith(QLatin1String("telnet_port ")))
            return quint16(arg.mid(12).toUInt());
    return 4444;
}

void SimServer::stop()
{
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
        process_.waitForFinished(5000);
    }
    readOutput();
}

bool SimServer::restart(int timeoutMs)
{
    stop();
    return start(timeoutMs);
}

bool SimServer::waitForConsole(const QString &text, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!console().contains(text)) {
        // Reads once more, as the text may have come between the loop's check and the exit or
        // time-out.
        if (process_.state() == QProcess::NotRunning || deadline.hasExpired())
            return console().contains(text);
        process_.waitForReadyRead(50);
    }
    return true;
}

bool SimServer::waitForExit(int timeoutMs)
{
    // waitForFinished() returns false for a process that has already ended, so that case is tested
    // first.
    const bool done =
        process_.state() == QProcess::NotRunning || process_.waitForFinished(timeoutMs);
    readOutput();
    return done;
}

int SimServer::exitCode() const
{
    return process_.exitCode();
}

bool SimServer::isRunning() const
{
    return process_.state() != QProcess::NotRunning;
}
