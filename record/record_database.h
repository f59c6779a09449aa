#pragma once

#include "record/record_entry.h"
#include "record/record_location.h"
#include "record/serial_scheme.h"

#include <QSqlDatabase>
#include <QString>
#include <QVector>

#include <optional>

// One connection to a record database, SQLite or PostgreSQL, through Qt SQL's own drivers.
// Opening lays out the schema when the database is new and refuses a schema newer than this
// tool's. Every call returns false or nullopt with `error` set when the database refuses.
namespace record {

inline constexpr int schema_version = 1;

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

    // Adds the entry unless one with its id is there already (a delivery repeated).
    bool append(const Entry &entry, bool delivered, QString *error);
    // Newest first.
    std::optional<QVector<Entry>> entries(const Filter &filter, QString *error);
    bool mark_delivered(const QString &id, QString *error);

    bool add_scheme(const SerialScheme &scheme, QString *error);
    std::optional<QVector<SerialScheme>> schemes(QString *error);
    std::optional<SerialScheme> scheme(const QString &name, QString *error);
    // The scheme's next number, taken for `station` in one transaction: whoever else takes one
    // from this database at the same time gets another, and a number taken is never given again.
    std::optional<TakenSerial> take_serial(const QString &scheme_name, const QString &station,
                                           QString *error);

private:
    bool lay_out_schema(QString *error);
    bool exec(const QString &statement, QString *error);
    bool begin_write(QString *error);
    void roll_back();

    Location where;
    QString connection_name;
    QSqlDatabase db;
};

} // namespace record
