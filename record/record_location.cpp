/*
 * Turns the text that names a record location into a Location, and a Location into text for
 * messages. parse_location() takes text without a PostgreSQL scheme as a file path; for a URL it
 * collects user, host, port and database, lets the query override the host and port, and then
 * checks the outcome. On refusal it sets the error and returns nullopt, never a half-filled
 * location.
 */
#include "record/record_location.h"

#include <QDir>
#include <QUrl>
#include <QUrlQuery>

namespace record {

QString Location::text() const
{
    if (kind == Kind::Sqlite)
        return path;
    QString url = QStringLiteral("postgresql://");
    if (!user.isEmpty())
        url += user + QLatin1Char('@');
    // A socket folder contains slashes and cannot stand where a host name goes, so it moves to the
    // query: folder /run/x, port 5432 and database db end in /db?host=/run/x&port=5432.
    if (!host.startsWith(QLatin1Char('/')))
        url += host + QStringLiteral(":%1").arg(port);
    url += QLatin1Char('/') + database;
    if (host.startsWith(QLatin1Char('/')))
        url += QStringLiteral("?host=%1&port=%2").arg(host).arg(port);
    return url;
}

QString default_sqlite_path()
{
    QString data = qEnvironmentVariable("XDG_DATA_HOME");
    // A relative value is treated like an unset one, otherwise the file would depend on the
    // working directory.
    if (data.isEmpty() || !QDir::isAbsolutePath(data))
        data = QDir::homePath() + QStringLiteral("/.local/share");
    return data + QStringLiteral("/qz-vade32/record.sqlite");
}

std::optional<Location> parse_location(const QString &text, QString *error)
{
    Location location;
    if (!text.startsWith(QLatin1String("postgresql://")) &&
        !text.startsWith(QLatin1String("postgres://"))) {
        // The prefix "sqlite:" is 7 characters long, so sqlite:a.db leaves a.db.
        location.path = text.startsWith(QLatin1String("sqlite:")) ? text.mid(7) : text;
        if (location.path.isEmpty()) {
            *error = QStringLiteral("the record location names no file");
            return std::nullopt;
        }
        // Resolved against the working directory now, so that a later change of directory does not
        // move the record.
        location.path = QDir::cleanPath(QDir::current().absoluteFilePath(location.path));
        return location;
    }
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid()) {
        *error = QStringLiteral("not a database URL: %1").arg(url.errorString());
        return std::nullopt;
    }
    if (!url.password().isEmpty()) {
        *error = QStringLiteral("the record URL carries a password; keep it in libpq's password "
                                "file (~/.pgpass) instead");
        return std::nullopt;
    }
    location.kind = Location::Kind::Postgres;
    location.user = url.userName();
    location.host = url.host();
    location.port = url.port(5432);
    // The path starts with a slash, which is dropped: /db gives db. A missing path gives an empty
    // name, refused below.
    location.database = url.path().mid(1);
    const QUrlQuery query(url);
    // Decoded fully so that an escaped folder such as %2Frun%2Fx becomes /run/x, whose leading
    // slash marks it as a socket folder.
    if (query.hasQueryItem(QStringLiteral("host")))
        location.host = query.queryItemValue(QStringLiteral("host"), QUrl::FullyDecoded);
    if (query.hasQueryItem(QStringLiteral("port"))) {
        bool ok = false;
        location.port = query.queryItemValue(QStringLiteral("port")).toInt(&ok);
        if (!ok) {
            *error = QStringLiteral("the record URL's port is no number");
            return std::nullopt;
        }
    }
    // The default is applied only after both the URL's host part and its query had their chance.
    if (location.host.isEmpty())
        location.host = QStringLiteral("localhost");
    if (location.database.isEmpty() || location.database.contains(QLatin1Char('/'))) {
        *error =
            QStringLiteral("the record URL names no database (postgresql://user@host:port/db)");
        return std::nullopt;
    }
    // Checked last because a port from the query is any integer toInt() accepts, such as 0 or
    // 70000.
    if (location.port <= 0 || location.port > 65535) {
        *error = QStringLiteral("the record URL's port is out of range");
        return std::nullopt;
    }
    return location;
}

} // namespace record
