// A telnet client of the stand-in and the helpers that read its replies, shared by the
// simulator's server tests.
#pragma once

#include <QElapsedTimer>
#include <QFile>
#include <QStringList>
#include <QTcpSocket>
#include <QTemporaryDir>

// A byte string literal with its NULs, without the terminating one.
template <size_t N> QByteArray raw(const char (&s)[N])
{
    return QByteArray(s, int(N - 1));
}

class TelnetClient {
public:
    bool open(quint16 port = 4444)
    {
        socket.connectToHost(QStringLiteral("127.0.0.1"), port);
        return socket.waitForConnected(5000);
    }
    // Reads until the data ends with the prompt and holds `prompts` of them.
    QByteArray read_prompts(int prompts = 1, int timeoutMs = 20000)
    {
        QByteArray got;
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < timeoutMs) {
            if (got.endsWith("\r> ") && got.count("\r> ") >= prompts)
                break;
            if (!socket.waitForReadyRead(100) && socket.state() != QAbstractSocket::ConnectedState)
                break;
            got += socket.readAll();
        }
        return got;
    }
    QByteArray run(const QByteArray &lines, int prompts = 1)
    {
        socket.write(lines);
        socket.flush();
        return read_prompts(prompts);
    }
    QTcpSocket socket;
};

// A reply as text, without its NULs (QString::fromUtf8 would stop at the first).
inline QString text_of(const QByteArray &reply)
{
    QByteArray bytes = reply;
    bytes.replace(QByteArray(1, '\0'), QByteArray());
    return QString::fromUtf8(bytes);
}

// The lines of a reply.
inline QStringList lines_of(const QByteArray &reply)
{
    const QString text = text_of(reply);
    QStringList out;
    for (const QString &l : text.split(QStringLiteral("\r\n")))
        out << l;
    return out;
}

inline QStringList progress_lines(const QByteArray &reply)
{
    QStringList out;
    for (const QString &l : lines_of(reply))
        if (l.startsWith(QLatin1String("**")) || l.startsWith(QLatin1String("qz32f030_")))
            out << l;
    return out;
}

inline QByteArray hex_bytes(const QByteArray &mdb_reply)
{
    QByteArray bytes;
    for (const QString &line : lines_of(mdb_reply)) {
        if (!line.startsWith(QLatin1String("0x")))
            continue;
        const QStringList parts = line.mid(12).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        for (const QString &p : parts)
            bytes.append(char(p.toUInt(nullptr, 16)));
    }
    return bytes;
}

inline QString write_file(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return {};
    f.write(bytes);
    return path;
}
