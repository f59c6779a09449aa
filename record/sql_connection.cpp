/*
 * Keeps programming records and serial schemes in SQLite or PostgreSQL through one Qt connection.
 * open() must succeed before the other calls: it connects, sets time limits and brings the tables
 * up to date in lay_out_schema. Records go in through append, come back through entries, and
 * change only by mark_delivered or forget. Schemes go in whole with add_scheme, and take_serial
 * hands out their numbers one at a time inside a write transaction. Failures are told by the
 * return value, with the reason in *error, which must point to a string.
 */
#include "record/sql_connection.h"

#include <QAtomicInteger>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace record {

namespace {

// Qt keeps connections in one table for the whole process, by name, and adding a name again
// replaces the earlier connection. The counter gives each object a name of its own; relaxed order
// is enough, since only the number's uniqueness counts.
QAtomicInteger<quint64> connection_count;

QString sql_error(const QSqlError &error)
{
    // The database's own message says most, so the driver's and Qt's combined text only stand in
    // when it is empty.
    QString text = error.databaseText().trimmed();
    if (text.isEmpty())
        text = error.driverText().trimmed();
    if (text.isEmpty())
        text = error.text().trimmed();
    // libpq's messages run over several lines; a log line and a record field take one.
    static const QRegularExpression line_breaks(QStringLiteral("\\s*\\n\\s*"));
    return text.replace(line_breaks, QStringLiteral(" "));
}

// Returning false lets callers write "query.exec() || failed(query, error)". It must get the query
// that failed, before that query runs anything else.
bool failed(QSqlQuery &query, QString *error)
{
    *error = sql_error(query.lastError());
    return false;
}

// Statements both engines take alike; id is the record's UUID.
const char *const schema_statements[] = {
    "CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)",
    "CREATE TABLE IF NOT EXISTS records ("
    " id TEXT PRIMARY KEY, time_utc TEXT NOT NULL, station TEXT NOT NULL,"
    " tool_version TEXT NOT NULL, front_end TEXT NOT NULL, operation TEXT NOT NULL,"
    " adapter_driver TEXT NOT NULL, probe_serial TEXT NOT NULL, image_path TEXT NOT NULL,"
    " image_size BIGINT NOT NULL, image_crc32 BIGINT NOT NULL, serial_number TEXT NOT NULL,"
    " result TEXT NOT NULL, duration_ms BIGINT NOT NULL, failure TEXT NOT NULL,"
    " delivered INTEGER NOT NULL DEFAULT 1, sectors_written INTEGER NOT NULL DEFAULT -1,"
    " sectors_skipped INTEGER NOT NULL DEFAULT -1)",
    "CREATE INDEX IF NOT EXISTS records_by_time ON records (time_utc)",
    "CREATE TABLE IF NOT EXISTS serial_schemes ("
    " name TEXT PRIMARY KEY, address BIGINT NOT NULL, size INTEGER NOT NULL,"
    " form TEXT NOT NULL, start_value TEXT NOT NULL, step TEXT NOT NULL,"
    " value_count BIGINT NOT NULL, next_position BIGINT NOT NULL DEFAULT 0)",
    "CREATE TABLE IF NOT EXISTS serial_values ("
    " scheme TEXT NOT NULL, position BIGINT NOT NULL, value TEXT NOT NULL,"
    " PRIMARY KEY (scheme, position))",
    "CREATE TABLE IF NOT EXISTS serials_taken ("
    " scheme TEXT NOT NULL, position BIGINT NOT NULL, serial_number TEXT NOT NULL,"
    " station TEXT NOT NULL, time_utc TEXT NOT NULL, PRIMARY KEY (scheme, position))",
};

// What a database laid out by an earlier version lacks, by the version that adds it: version 2
// the sector counts of Skip Unchanged.
const char *const version_2_statements[] = {
    "ALTER TABLE records ADD COLUMN sectors_written INTEGER NOT NULL DEFAULT -1",
    "ALTER TABLE records ADD COLUMN sectors_skipped INTEGER NOT NULL DEFAULT -1",
};

// Columns are read by number, so this must match the SELECT list in entries() place for place.
// Places 15 and 16 are filled even for a table without sector counts, where entries() selects -1
// for both.
Entry entry_from(const QSqlQuery &query)
{
    Entry entry;
    entry.id = query.value(0).toString();
    entry.time = QDateTime::fromString(query.value(1).toString(), Qt::ISODateWithMs);
    // Keeps the clock reading and only marks it as UTC. Text without a zone is parsed as local
    // time, and converting it instead would shift it by the station's offset.
    entry.time.setTimeSpec(Qt::UTC);
    entry.station = query.value(2).toString();
    entry.tool_version = query.value(3).toString();
    entry.front_end = query.value(4).toString();
    entry.operation = query.value(5).toString();
    entry.adapter_driver = query.value(6).toString();
    entry.probe_serial = query.value(7).toString();
    entry.image_path = query.value(8).toString();
    entry.image_size = query.value(9).toLongLong();
    // The checksum is stored as a 64-bit integer because half its range, up to 4294967295, does
    // not fit a signed 32-bit column.
    entry.image_crc32 = quint32(query.value(10).toLongLong());
    entry.serial_number = query.value(11).toString();
    // A result name this tool does not know counts as a failure, so it cannot pass for a success.
    entry.result = result_from_name(query.value(12).toString()).value_or(Result::Failed);
    entry.duration_ms = query.value(13).toLongLong();
    entry.failure = query.value(14).toString();
    entry.sectors_written = query.value(15).toInt();
    entry.sectors_skipped = query.value(16).toInt();
    return entry;
}

// Reads the columns in the order of scheme_columns. The values list stays empty: value_count alone
// tells a list from a counter until take_serial fetches the one value it needs.
SerialScheme scheme_from(const QSqlQuery &query)
{
    SerialScheme scheme;
    scheme.name = query.value(0).toString();
    scheme.address = quint32(query.value(1).toLongLong());
    scheme.size = query.value(2).toInt();
    scheme.form =
        form_from_name(query.value(3).toString()).value_or(SerialScheme::Form::LittleEndian);
    // Start and step are kept as decimal text, since a 128-bit number does not fit the engines'
    // 64-bit integers.
    scheme.start = parse_serial_value(query.value(4).toString()).value_or(0);
    scheme.step = parse_serial_value(query.value(5).toString()).value_or(1);
    scheme.value_count = query.value(6).toLongLong();
    return scheme;
}

// A text not given is stored as an empty one: the columns take no NULL.
QVariant not_null(const QVariant &value)
{
    // Qt tells a null QString from an empty one and binds the null one as SQL NULL. Numbers pass
    // through unchanged.
    if (value.userType() == QMetaType::QString && value.toString().isNull())
        return QString::fromLatin1("");
    return value;
}

// scheme_from reads by this order and add_scheme binds by it; a column added or moved here must
// change in both.
const QString scheme_columns =
    QStringLiteral("name, address, size, form, start_value, step, value_count");

} // namespace

// Only picks the name. Nothing is registered with Qt or opened until open().
SqlConnection::SqlConnection(const Location &location)
    : where(location),
      connection_name(QStringLiteral("qz_record_%1").arg(connection_count.fetchAndAddRelaxed(1)))
{
}

SqlConnection::~SqlConnection()
{
    if (db.isValid())
        db.close();
    // Qt wants no handle left when a connection is removed, so the member is emptied first. The
    // queries in this class are locals and are gone by now. This also runs for an object that was
    // never opened.
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(connection_name);
}

// The options must be set before db.open(), which reads them. A failure after that point leaves
// the connection open for the destructor to close.
bool SqlConnection::open(QString *error)
{
    if (where.kind == Location::Kind::Sqlite) {
        if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE"))) {
            *error = QStringLiteral("Qt's SQLite driver is not installed");
            return false;
        }
        // SQLite creates a missing database file but not the folders above it.
        const QString folder = QFileInfo(where.path).absolutePath();
        if (!QDir().mkpath(folder)) {
            *error = QStringLiteral("cannot create the folder %1").arg(folder);
            return false;
        }
        db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection_name);
        db.setDatabaseName(where.path);
        // Stations of one machine share the file: a writer waits a little for another instead
        // of failing, but never so long that a file locked for good holds up the line.
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(sqlite_busy_ms));
    } else {
        if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL"))) {
            *error = QStringLiteral("Qt's PostgreSQL driver is not installed");
            return false;
        }
        // In the options below, connect_timeout counts whole seconds and tcp_user_timeout
        // milliseconds, hence the division of the one limit by 1000.
        db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connection_name);
        db.setHostName(where.host);
        db.setPort(where.port);
        db.setDatabaseName(where.database);
        db.setUserName(where.user);
        // No password is set: libpq takes it from PGPASSWORD or its password file.
        // A server that stops answering, or a network that drops its packets, fails the
        // connection's calls within seconds instead of leaving them waiting for good.
        db.setConnectOptions(QStringLiteral("connect_timeout=%1;keepalives=1;keepalives_idle=2;"
                                            "keepalives_interval=1;keepalives_count=2;"
                                            "tcp_user_timeout=%2")
                                 .arg(server_limit_ms / 1000)
                                 .arg(server_limit_ms));
    }
    if (!db.open()) {
        *error = sql_error(db.lastError());
        return false;
    }
    // The server's notices ("relation ... already exists, skipping") would reach the console.
    // A statement waiting on a lock, and a transaction a stalled station leaves open, are ended
    // by the server itself.
    if (where.shared() &&
        !exec(QStringLiteral("SELECT set_config('client_min_messages', 'warning', false),"
                             " set_config('statement_timeout', '%1', false),"
                             " set_config('idle_in_transaction_session_timeout', '%2', false)")
                  .arg(server_limit_ms)
                  .arg(2 * server_limit_ms),
              error))
        return false;
    // Comes after the session settings, so that waiting for another station's layout lock falls
    // under statement_timeout too.
    return lay_out_schema(error);
}

// For statements that bind no values and whose rows nobody reads. BEGIN and COMMIT go through here
// as plain SQL, so that SQLite can be given BEGIN IMMEDIATE.
bool SqlConnection::exec(const QString &statement, QString *error)
{
    QSqlQuery query(db);
    return query.exec(statement) || failed(query, error);
}

// After true, the caller must end the transaction with COMMIT or roll_back() on each path; one
// left open keeps other writers waiting.
bool SqlConnection::begin_write(QString *error)
{
    // SQLite takes its write lock at once, so two writers never both hold a read lock and wait.
    return exec(where.shared() ? QStringLiteral("BEGIN") : QStringLiteral("BEGIN IMMEDIATE"),
                error);
}

// Reports nothing, so the reason a caller has already put in *error survives. PostgreSQL refuses
// further statements in a failed transaction until this has run.
void SqlConnection::roll_back()
{
    QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
}

// Looks at the version without a lock first, and only when it differs opens a transaction, creates
// what is missing, reads the version again and then notes it, upgrades or refuses. Both engines
// can roll back CREATE and ALTER TABLE, so a failed step leaves the earlier layout whole.
bool SqlConnection::lay_out_schema(QString *error)
{
    // A database laid out already is only read here: a read-only copy can still be shown.
    int laid_out = 0;
    {
        // The inner block ends the probe before the write transaction starts, so its read does not
        // linger.
        QSqlQuery probe(db);
        // On a new database this fails because the table does not exist yet. That is expected:
        // laid_out stays 0 and the error is dropped. Outside a transaction the failure spoils
        // nothing that follows.
        if (probe.exec(QStringLiteral("SELECT MAX(version) FROM schema_version")) && probe.next())
            laid_out = probe.value(0).toInt();
        if (laid_out == schema_version)
            return true;
    }
    if (!begin_write(error)) {
        // A copy from before the sector counts that cannot take them (read-only, or locked by
        // another for now): used without them.
        without_sector_counts = laid_out == 1;
        // The connection is usable after all, so the reason BEGIN failed must not reach the caller
        // beside a true result.
        if (without_sector_counts)
            error->clear();
        return without_sector_counts;
    }
    // Stations starting together on a new PostgreSQL database lay out the tables one at a time.
    if (where.shared() &&
        !exec(QStringLiteral("SELECT pg_advisory_xact_lock(2023052301)"), error)) {
        // The advisory lock belongs to the transaction, so COMMIT or ROLLBACK releases it and no
        // unlock is needed.
        roll_back();
        return false;
    }
    // IF NOT EXISTS makes these pass over tables already there. An older records table therefore
    // keeps its columns, and the version check below has to add the new ones.
    for (const char *statement : schema_statements)
        if (!exec(QLatin1String(statement), error)) {
            roll_back();
            return false;
        }
    QSqlQuery query(db);
    // Read again now that the lock is held: another station may have laid out or upgraded the
    // database since the probe.
    if (!query.exec(QStringLiteral("SELECT MAX(version) FROM schema_version"))) {
        failed(query, error);
        roll_back();
        return false;
    }
    // MAX over an empty table still gives one row, holding NULL, so a new database shows as a null
    // value and not as a missing row.
    const QVariant found = query.next() ? query.value(0) : QVariant();
    // Lets go of the result, so no open read on schema_version remains while the branches below
    // write.
    query.finish();
    if (found.isNull()) {
        // The tables just created have the sector columns already, so a new database only needs
        // its version noted.
        if (!exec(QStringLiteral("INSERT INTO schema_version (version) VALUES (%1)")
                      .arg(schema_version),
                  error)) {
            roll_back();
            return false;
        }
    } else if (found.toInt() > schema_version) {
        *error = QStringLiteral("the record database has schema version %1; this tool knows "
                                "version %2 and leaves it alone")
                     .arg(found.toInt())
                     .arg(schema_version);
        // Takes back any table or index the loop above created, leaving the newer database as it
        // was found.
        roll_back();
        return false;
    } else if (found.toInt() < schema_version) {
        for (const char *statement : version_2_statements)
            if (!exec(QLatin1String(statement), error)) {
                roll_back();
                return false;
            }
        // Adds a row beside the old one; readers take MAX(version), so the newer one counts.
        if (!exec(QStringLiteral("INSERT INTO schema_version (version) VALUES (%1)")
                      .arg(schema_version),
                  error)) {
            roll_back();
            return false;
        }
    }
    return exec(QStringLiteral("COMMIT"), error);
}

// Adding a record whose id is already there succeeds and changes nothing, so a delivery can be
// repeated after an unclear outcome. The row's delivered flag is then left as it was;
// mark_delivered changes it.
bool SqlConnection::append(const Entry &entry, bool delivered, QString *error)
{
    QStringList columns{QStringLiteral("id"),
                        QStringLiteral("time_utc"),
                        QStringLiteral("station"),
                        QStringLiteral("tool_version"),
                        QStringLiteral("front_end"),
                        QStringLiteral("operation"),
                        QStringLiteral("adapter_driver"),
                        QStringLiteral("probe_serial"),
                        QStringLiteral("image_path"),
                        QStringLiteral("image_size"),
                        QStringLiteral("image_crc32"),
                        QStringLiteral("serial_number"),
                        QStringLiteral("result"),
                        QStringLiteral("duration_ms"),
                        QStringLiteral("failure"),
                        QStringLiteral("delivered")};
    // The order must follow columns above, since the values are bound by place.
    QVariantList values{entry.id,
                        time_text(entry.time),
                        entry.station,
                        entry.tool_version,
                        entry.front_end,
                        entry.operation,
                        entry.adapter_driver,
                        entry.probe_serial,
                        entry.image_path,
                        entry.image_size,
                        qint64(entry.image_crc32),
                        entry.serial_number,
                        result_name(entry.result),
                        entry.duration_ms,
                        entry.failure,
                        delivered ? 1 : 0};
    // Leaves both columns out for a version 1 table that could not be upgraded; naming them there
    // would make the INSERT fail.
    if (!without_sector_counts) {
        columns << QStringLiteral("sectors_written") << QStringLiteral("sectors_skipped");
        values << entry.sectors_written << entry.sectors_skipped;
    }
    QStringList marks;
    // One mark per column, so the count stays right with 16 columns or 18.
    for (int i = 0; i < columns.size(); ++i)
        marks.append(QStringLiteral("?"));
    QSqlQuery query(db);
    query.prepare(QStringLiteral("INSERT INTO records (") + columns.join(QStringLiteral(", ")) +
                  QStringLiteral(") VALUES (") + marks.join(QStringLiteral(", ")) +
                  QStringLiteral(") ON CONFLICT (id) DO NOTHING"));
    for (const QVariant &value : values)
        query.addBindValue(not_null(value));
    return query.exec() || failed(query, error);
}

// Filters that are set are joined with AND; with none set, all records come back. No match gives
// an empty vector, while nullopt means the query failed.
std::optional<QVector<Entry>> SqlConnection::entries(const Filter &filter, QString *error)
{
    QStringList conditions;
    QVariantList values;
    if (filter.since.isValid()) {
        // Times are compared as text, which is right as long as time_text writes them all in one
        // form and zone.
        conditions.append(QStringLiteral("time_utc >= ?"));
        values.append(time_text(filter.since));
    }
    if (!filter.serial.isEmpty()) {
        conditions.append(QStringLiteral("(serial_number = ? OR probe_serial = ?)"));
        // Bound twice, once for each question mark in the condition. The order of values must
        // follow that of the conditions.
        values.append(filter.serial);
        values.append(filter.serial);
    }
    if (filter.undelivered_only)
        conditions.append(QStringLiteral("delivered = 0"));
    // The constants -1 stand in for missing sector columns; they equal the columns' default, so
    // both kinds of table read alike.
    QString statement =
        QStringLiteral(
            "SELECT id, time_utc, station, tool_version, front_end, operation, adapter_driver,"
            " probe_serial, image_path, image_size, image_crc32, serial_number, result,"
            " duration_ms, failure, ") +
        (without_sector_counts ? QStringLiteral("-1, -1")
                               : QStringLiteral("sectors_written, sectors_skipped")) +
        QStringLiteral(" FROM records");
    if (!conditions.isEmpty())
        statement += QStringLiteral(" WHERE ") + conditions.join(QStringLiteral(" AND "));
    // Newest first; the id settles records of the same time, so the order is the same at each
    // call.
    statement += QStringLiteral(" ORDER BY time_utc DESC, id DESC");
    QSqlQuery query(db);
    // The rows are read once from front to back, so Qt need not keep them for going back. This has
    // to be set before the query runs.
    query.setForwardOnly(true);
    query.prepare(statement);
    for (const QVariant &value : values)
        query.addBindValue(not_null(value));
    if (!query.exec()) {
        failed(query, error);
        return std::nullopt;
    }
    QVector<Entry> found;
    while (query.next())
        found.append(entry_from(query));
    return found;
}

// The condition on delivered keeps a delivered record from being deleted. True means the statement
// ran, not that a row was removed: an unknown or delivered id also gives true.
bool SqlConnection::forget(const QString &id, QString *error)
{
    QSqlQuery query(db);
    query.prepare(QStringLiteral("DELETE FROM records WHERE id = ? AND delivered = 0"));
    query.addBindValue(not_null(id));
    return query.exec() || failed(query, error);
}

// As in forget, an id that is not there changes no row and still gives true.
bool SqlConnection::mark_delivered(const QString &id, QString *error)
{
    QSqlQuery query(db);
    query.prepare(QStringLiteral("UPDATE records SET delivered = 1 WHERE id = ?"));
    query.addBindValue(not_null(id));
    return query.exec() || failed(query, error);
}

// The scheme's row and its values go in under one transaction, so no taker sees a list with part
// of its values.
bool SqlConnection::add_scheme(const SerialScheme &scheme, QString *error)
{
    if (const QString refusal = scheme_refusal(scheme); !refusal.isEmpty()) {
        *error = refusal;
        return false;
    }
    if (!begin_write(error))
        return false;
    QSqlQuery query(db);
    query.prepare(QStringLiteral("INSERT INTO serial_schemes (") + scheme_columns +
                  QStringLiteral(") VALUES (?, ?, ?, ?, ?, ?, ?)"));
    query.addBindValue(not_null(scheme.name));
    query.addBindValue(not_null(qint64(scheme.address)));
    query.addBindValue(not_null(scheme.size));
    query.addBindValue(not_null(form_name(scheme.form)));
    query.addBindValue(not_null(serial_value_text(scheme.start)));
    query.addBindValue(not_null(serial_value_text(scheme.step)));
    // 0 marks a counter. next_position is not named in the INSERT and starts at its default of 0.
    query.addBindValue(not_null(qint64(scheme.values.size())));
    if (!query.exec()) {
        failed(query, error);
        // The rollback must come before the lookup below, because PostgreSQL would refuse a query
        // in the failed transaction. The lookup writes to its own string, so the first error
        // stands when the name is not the cause.
        roll_back();
        // A scheme's numbers are given once: a name in use is never redefined.
        QString ignored;
        if (this->scheme(scheme.name, &ignored))
            *error = QStringLiteral("serial scheme \"%1\" exists already").arg(scheme.name);
        return false;
    }
    QSqlQuery value(db);
    value.prepare(
        QStringLiteral("INSERT INTO serial_values (scheme, position, value) VALUES (?, ?, ?)"));
    // One prepared statement runs for each value, and after each run addBindValue starts again at
    // the first mark. Positions count from 0, as next_position does, and the text is stored as
    // given, so "0xAB" stays "0xAB".
    for (int i = 0; i < scheme.values.size(); ++i) {
        value.addBindValue(scheme.name);
        value.addBindValue(qint64(i));
        value.addBindValue(scheme.values.at(i));
        if (!value.exec()) {
            failed(value, error);
            roll_back();
            return false;
        }
    }
    if (!exec(QStringLiteral("COMMIT"), error)) {
        roll_back();
        return false;
    }
    return true;
}

// Gives each scheme with its value_count but without the values, so long lists cost nothing here.
std::optional<QVector<SerialScheme>> SqlConnection::schemes(QString *error)
{
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("SELECT ") + scheme_columns +
                    QStringLiteral(" FROM serial_schemes ORDER BY name"))) {
        failed(query, error);
        return std::nullopt;
    }
    QVector<SerialScheme> found;
    while (query.next())
        found.append(scheme_from(query));
    return found;
}

// nullopt means a failed query or an unknown name, told apart only by *error. take_serial calls
// this inside its transaction, so it must not begin or end one.
std::optional<SerialScheme> SqlConnection::scheme(const QString &name, QString *error)
{
    QSqlQuery query(db);
    query.prepare(QStringLiteral("SELECT ") + scheme_columns +
                  QStringLiteral(" FROM serial_schemes WHERE name = ?"));
    query.addBindValue(not_null(name));
    if (!query.exec()) {
        failed(query, error);
        return std::nullopt;
    }
    if (!query.next()) {
        *error =
            QStringLiteral("no serial scheme \"%1\" in the record at %2").arg(name, where.text());
        return std::nullopt;
    }
    return scheme_from(query);
}

// Moves the scheme's position on, works out the number for the old position, logs it and commits.
// Any failure on the way goes through give_up, which also undoes the move, so a failed take uses
// up no number.
std::optional<TakenSerial> SqlConnection::take_serial(const QString &scheme_name,
                                                      const QString &station, QString *error)
{
    if (!begin_write(error))
        return std::nullopt;
    const auto give_up = [this] {
        roll_back();
        return std::nullopt;
    };
    // The update locks the scheme's row: a second taker waits, then counts on from this one.
    QSqlQuery bump(db);
    // RETURNING sees the row after the change, hence the - 1: a next_position of 7 becomes 8 and
    // this take gets 7. The first take gets 0.
    bump.prepare(QStringLiteral("UPDATE serial_schemes SET next_position = next_position + 1 "
                                "WHERE name = ? RETURNING next_position - 1"));
    bump.addBindValue(not_null(scheme_name));
    if (!bump.exec()) {
        failed(bump, error);
        return give_up();
    }
    // An unknown name is no SQL error: the UPDATE matches no row and returns none.
    if (!bump.next()) {
        *error = QStringLiteral("no serial scheme \"%1\" in the record at %2")
                     .arg(scheme_name, where.text());
        return give_up();
    }
    TakenSerial taken;
    taken.position = bump.value(0).toLongLong();
    // Ends the UPDATE before the statements that follow; SQLite refuses COMMIT while a writing
    // statement is still open.
    bump.finish();
    const auto found = scheme(scheme_name, error);
    if (!found)
        return give_up();
    taken.scheme = *found;
    if (taken.scheme.value_count > 0 && taken.position < taken.scheme.value_count) {
        // A list's value is read alone, not the whole list.
        QSqlQuery listed(db);
        listed.prepare(
            QStringLiteral("SELECT value FROM serial_values WHERE scheme = ? AND position = ?"));
        listed.addBindValue(not_null(scheme_name));
        listed.addBindValue(not_null(taken.position));
        // A missing row is reported with its number counted from 1, as scheme_refusal counts
        // values.
        if (!listed.exec() || !listed.next()) {
            *error = QStringLiteral("serial scheme \"%1\" lacks its value %2")
                         .arg(scheme_name)
                         .arg(taken.position + 1);
            return give_up();
        }
        taken.scheme.values = QStringList{listed.value(0).toString()};
    }
    // For a list, values now holds just the one fetched, so value_at is asked for place 0.
    // Position 2 of a three-value list has its third value there; a counter passes its real
    // position.
    const qint64 position = taken.scheme.value_count > 0 ? 0 : taken.position;
    // Must come before value_at: with no value fetched, values is empty and value_at would take
    // the used-up list for a counter. The rollback leaves next_position at value_count, so later
    // takes end here too.
    if (taken.scheme.value_count > 0 && taken.position >= taken.scheme.value_count) {
        *error = QStringLiteral("serial scheme \"%1\" has given all of its %2 values")
                     .arg(scheme_name)
                     .arg(taken.scheme.value_count);
        return give_up();
    }
    const auto value = value_at(taken.scheme, position, error);
    if (!value)
        return give_up();
    taken.value = *value;
    // add_scheme has checked that list values fit, and value_at holds a counter within the field;
    // the empty array only stands in for a value that does not encode.
    taken.bytes = encode(taken.scheme, taken.value).value_or(QByteArray());
    taken.text = display_text(taken.scheme, taken.value);
    QSqlQuery given(db);
    given.prepare(QStringLiteral("INSERT INTO serials_taken (scheme, position, serial_number, "
                                 "station, time_utc) VALUES (?, ?, ?, ?, ?)"));
    given.addBindValue(not_null(scheme_name));
    given.addBindValue(not_null(taken.position));
    given.addBindValue(not_null(taken.text));
    given.addBindValue(not_null(station));
    given.addBindValue(not_null(time_text(QDateTime::currentDateTimeUtc())));
    // The primary key on scheme and position is a second guard: a position already logged makes
    // this fail, and the take is undone.
    if (!given.exec()) {
        failed(given, error);
        return give_up();
    }
    // The number is handed out only after the commit. If the station stops between the two, that
    // number is skipped, not given twice.
    if (!exec(QStringLiteral("COMMIT"), error))
        return give_up();
    return taken;
}

} // namespace record
