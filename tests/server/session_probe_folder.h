#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

// An application folder of its own with a copy of session_probe in it: the launcher run by
// the copy looks for the debug server and writes its files there, not beside the test.
class ProbeFolder {
public:
    ProbeFolder()
    {
        QDir(dir.path()).mkpath(QStringLiteral("openocd/bin"));
        QDir(dir.path()).mkpath(QStringLiteral("openocd/share/openocd/scripts"));
        copied =
            QFile::copy(QCoreApplication::applicationDirPath() + QStringLiteral("/session_probe"),
                        probe_path());
    }

    bool ready() const { return dir.isValid() && copied; }
    QString path() const { return QDir(dir.path()).canonicalPath(); }
    QString probe_path() const { return dir.filePath(QStringLiteral("session_probe")); }
    QString server_path() const { return dir.filePath(QStringLiteral("openocd/bin/openocd")); }
    QString config_path() const
    {
        return dir.filePath(QStringLiteral("openocd/share/openocd/scripts/config.tcl"));
    }

    bool add_server(const QByteArray &script, bool executable = true)
    {
        QFile file(server_path());
        if (!file.open(QIODevice::WriteOnly) || file.write(script) != script.size())
            return false;
        file.close();
        QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner;
        if (executable)
            permissions |= QFile::ExeOwner;
        return file.setPermissions(permissions);
    }

    void write_settings(const QString &driver, const QString &speed)
    {
        QSettings settings(dir.filePath(QStringLiteral("QZ-Vade32.ini")), QSettings::IniFormat);
        settings.setValue(QStringLiteral("config/driver"), driver);
        settings.setValue(QStringLiteral("config/speed"), speed);
    }

    // Runs the copy in `mode` and returns its output lines, values decoded.
    QList<QPair<QString, QString>> run(const QString &mode, int timeout_ms = 30000) const
    {
        QProcess probe;
        probe.start(probe_path(), {mode});
        QList<QPair<QString, QString>> lines;
        // The test's own event loop keeps running meanwhile, for servers of its own.
        if (!QTest::qWaitFor([&probe] { return probe.state() == QProcess::NotRunning; },
                             timeout_ms)) {
            probe.kill();
            probe.waitForFinished();
            return lines;
        }
        const QList<QByteArray> output = probe.readAllStandardOutput().split('\n');
        for (const QByteArray &line : output) {
            const int blank = line.indexOf(' ');
            if (blank > 0)
                lines.append(
                    {QString::fromUtf8(line.left(blank)),
                     QString::fromUtf8(QByteArray::fromPercentEncoding(line.mid(blank + 1)))});
        }
        return lines;
    }

private:
    QTemporaryDir dir;
    bool copied = false;
};

// Values of the lines named `key`, in order.
inline QStringList values_of(const QList<QPair<QString, QString>> &lines, const QString &key)
{
    QStringList values;
    for (const auto &line : lines)
        if (line.first == key)
            values.append(line.second);
    return values;
}
