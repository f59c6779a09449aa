#pragma once

#include <QString>

#include <optional>

// Where records go: an SQLite file, or a PostgreSQL database named by a URL.
namespace record {

struct Location {
    enum class Kind { Sqlite, Postgres };
    Kind kind = Kind::Sqlite;
    QString path; // Sqlite: the file
    // Postgres: the parts of postgresql://user@host:port/db; a host starting with "/" is the
    // folder of the server's socket. The password never comes from here: libpq reads it from
    // its password file or its environment.
    QString user;
    QString host;
    int port = 5432;
    QString database;

    bool shared() const { return kind == Kind::Postgres; }
    // What messages name: the file, or the URL (it holds no password).
    QString text() const;
};

// $XDG_DATA_HOME/qz-vade32/record.sqlite, else ~/.local/share/qz-vade32/record.sqlite.
QString default_sqlite_path();

// "postgresql://user@host:port/db" (or "postgres://"; "?host=/socket/folder" as libpq takes
// it), "sqlite:PATH" or a plain file path. A URL carrying a password is refused: it would end
// up in command lines, shell histories and logs.
std::optional<Location> parse_location(const QString &text, QString *error);

} // namespace record
