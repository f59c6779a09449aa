#pragma once

#include "record/record_database.h"

#include <QSqlDatabase>
#include <QString>
#include <QVector>

#include <optional>

// The statements of a record database on one Qt SQL connection, used on the thread that
// opened it (Qt SQL's connections belong to their thread). Database puts a deadline around
// them; here every call waits as long as the driver does.
namespace record {

class SqlConnection {
public:
    explicit SqlConnection(const Location &location);
    ~SqlConnection();
    SqlConnection(const SqlConnection &) = delete;
    SqlConnection &operator=(const SqlConnection &) = delete;

    bool open(QString *error);

    bool append(const Entry &entry, bool delivered, QString *error);
    std::optional<QVector<Entry>> entries(const Filter &filter, QString *error);
    bool forget(const QString &id, QString *error);
    bool mark_delivered(const QString &id, QString *error);

    bool add_scheme(const SerialScheme &scheme, QString *error);
    std::optional<QVector<SerialScheme>> schemes(QString *error);
    std::optional<SerialScheme> scheme(const QString &name, QString *error);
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
    // A copy laid out before the sector counts that cannot be written to: read without them.
    bool without_sector_counts = false;
};

} // namespace record
