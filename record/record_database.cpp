/*
 * Sends each record operation to an SqlConnection, on the caller's own thread for an SQLite file,
 * or through a ConnectionThread under a deadline for PostgreSQL. open() chooses the route by
 * creating one of the two connections, so it has to come first: until then the operations fail in
 * call(). The operations wrap their SqlConnection call in a lambda and pass it through answer(),
 * which carries the value and error text back, and call(), which runs it.
 */
#include "record/record_database.h"

#include "record/connection_thread.h"
#include "record/sql_connection.h"

#include <QFileInfo>

namespace record {

Database::Database(const Location &location) : where(location) {}

Database::~Database() = default;

// The connection object stays in place even when opening fails, so callers must go by the returned
// value. The SQLite branch skips answer() because it needs no deadline.
bool Database::open(QString *error)
{
    if (!where.shared()) {
        here = std::make_unique<SqlConnection>(where);
        return here->open(error);
    }
    there = std::make_unique<ConnectionThread>(where);
    return answer(
        false, [](SqlConnection &connection, QString *e) { return connection.open(e); }, error);
}

// False for PostgreSQL and before open(), since `here` is null in both cases.
bool Database::file_gone() const
{
    return here && !QFileInfo::exists(where.path);
}

bool Database::given_up() const
{
    return there && there->given_up();
}

std::weak_ptr<const void> Database::unanswered_call() const
{
    // An empty weak pointer reads as expired, which means that no call is outstanding.
    return there ? there->unanswered_call() : std::weak_ptr<const void>();
}

// True means only that the work ran; whether the database accepted it is in what the work filled
// in. `error` is written through unchecked, so it must not be null.
bool Database::call(const std::function<void(SqlConnection &)> &work, QString *error)
{
    if (here) {
        work(*here);
        return true;
    }
    if (there && there->run(work, call_deadline_ms))
        return true;
    *error = QStringLiteral("the record at %1 did not answer within %2 s")
                 .arg(where.text())
                 .arg(call_deadline_ms / 1000);
    return false;
}

// The call's result, copied out of what the connection's thread filled in; `failure` when the
// call was not answered. What the work uses is copied into it, since the thread may run it
// after this call has given up.
template <typename T, typename Work> T Database::answer(T failure, Work work, QString *error)
{
    struct Reply {
        T value;
        QString error;
    };
    // The lambda and this frame share ownership of the reply, so a thread that finishes late still
    // writes into live memory.
    auto reply = std::make_shared<Reply>(Reply{failure, QString()});
    if (!call([reply,
               work](SqlConnection &connection) { reply->value = work(connection, &reply->error); },
              error))
        return failure;
    // The caller's text is replaced only when the work reported something.
    if (!reply->error.isEmpty())
        *error = reply->error;
    return reply->value;
}

bool Database::append(const Entry &entry, bool delivered, QString *error)
{
    return answer(
        false,
        [entry, delivered](SqlConnection &c, QString *e) { return c.append(entry, delivered, e); },
        error);
}

std::optional<QVector<Entry>> Database::entries(const Filter &filter, QString *error)
{
    return answer(
        std::optional<QVector<Entry>>(),
        [filter](SqlConnection &c, QString *e) { return c.entries(filter, e); }, error);
}

bool Database::mark_delivered(const QString &id, QString *error)
{
    return answer(
        false, [id](SqlConnection &c, QString *e) { return c.mark_delivered(id, e); }, error);
}

bool Database::forget(const QString &id, QString *error)
{
    return answer(
        false, [id](SqlConnection &c, QString *e) { return c.forget(id, e); }, error);
}

bool Database::add_scheme(const SerialScheme &scheme, QString *error)
{
    return answer(
        false, [scheme](SqlConnection &c, QString *e) { return c.add_scheme(scheme, e); }, error);
}

std::optional<QVector<SerialScheme>> Database::schemes(QString *error)
{
    return answer(
        std::optional<QVector<SerialScheme>>(),
        [](SqlConnection &c, QString *e) { return c.schemes(e); }, error);
}

std::optional<SerialScheme> Database::scheme(const QString &name, QString *error)
{
    return answer(
        std::optional<SerialScheme>(),
        [name](SqlConnection &c, QString *e) { return c.scheme(name, e); }, error);
}

std::optional<TakenSerial> Database::take_serial(const QString &scheme_name, const QString &station,
                                                 QString *error)
{
    // An empty result after a timeout does not prove that no number was taken: the work may still
    // finish, leaving its value in a reply nobody reads.
    return answer(
        std::optional<TakenSerial>(),
        [scheme_name, station](SqlConnection &c, QString *e) {
            return c.take_serial(scheme_name, station, e);
        },
        error);
}

} // namespace record
