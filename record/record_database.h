#pragma once

#include "record/record_entry.h"
#include "record/record_location.h"
#include "record/serial_scheme.h"

#include <QString>
#include <QVector>

#include <functional>
#include <memory>
#include <optional>

// One connection to a record database, SQLite or PostgreSQL, through Qt SQL's own drivers.
// Opening lays out the schema when the database is new and refuses a schema newer than this
// tool's. Every call returns false or nullopt with `error` set when the database refuses.
//
// No call waits long: an SQLite file another holds locked is waited for `sqlite_busy_ms`; a
// PostgreSQL connection runs on a thread of its own and each call is given up after
// `call_deadline_ms` (the server bounds its statements and the socket its silence a little
// sooner). A call given up on gives up the connection: every later call fails at once.
namespace record {

// 2: the sector counts of Skip Unchanged; a database of version 1 gets them when opened.
inline constexpr int schema_version = 2;
inline constexpr int sqlite_busy_ms = 3000;
inline constexpr int server_limit_ms = 4000;
inline constexpr int call_deadline_ms = 5000;

class ConnectionThread;
class SqlConnection;

struct Filter {
    QDateTime since; // invalid: from the start
    QString serial;  // records whose serial number written or probe serial is this
    bool undelivered_only = false;
};

struct TakenSerial {
    SerialScheme scheme;
    qint64 position = 0;
    SerialValue value = 0;
    QByteArray bytes; // as the number goes into flash
    QString text;     // as the record shows it
};

class Database {
public:
    explicit Database(const Location &location);
    ~Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    bool open(QString *error);
    const Location &location() const { return where; }
    // An SQLite file deleted or moved away since it was opened: writes to it would fail.
    bool file_gone() const;
    // A call was not answered in time: the connection is no use any more.
    bool given_up() const;
    // Alive while that call is still unanswered.
    std::weak_ptr<const void> unanswered_call() const;

    // Adds the entry unless one with its id is there already (a delivery repeated).
    bool append(const Entry &entry, bool delivered, QString *error);
    // Newest first.
    std::optional<QVector<Entry>> entries(const Filter &filter, QString *error);
    bool mark_delivered(const QString &id, QString *error);
    // Drops an entry not yet delivered (one delivered since by its writer).
    bool forget(const QString &id, QString *error);

    bool add_scheme(const SerialScheme &scheme, QString *error);
    std::optional<QVector<SerialScheme>> schemes(QString *error);
    std::optional<SerialScheme> scheme(const QString &name, QString *error);
    // The scheme's next number, taken for `station` in one transaction: whoever else takes one
    // from this database at the same time gets another, and a number taken is never given again.
    std::optional<TakenSerial> take_serial(const QString &scheme_name, const QString &station,
                                           QString *error);

private:
    // Runs `work` on the connection, here or on its thread within the deadline.
    bool call(const std::function<void(SqlConnection &)> &work, QString *error);
    template <typename T, typename Work> T answer(T failure, Work work, QString *error);

    Location where;
    std::unique_ptr<SqlConnection> here;     // SQLite
    std::unique_ptr<ConnectionThread> there; // PostgreSQL
};

} // namespace record
