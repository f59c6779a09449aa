/*
 * Writes entries to a shared database when one is configured, and to a local SQLite file
 * otherwise. With a shared record, append first keeps a pending copy locally, then tries the
 * shared database: success removes the copy and sends the backlog, failure leaves it for a later
 * delivery. Both databases are opened on first use and cached. A shared one that stops answering
 * is dropped, and no new connection is tried while its last call is still running. A bad url
 * blocks the shared side, yet append still keeps entries locally.
 */
#include "record/production_record.h"

#include "settings/settings_file.h"

#include <QFileInfo>

namespace record {

Config resolve_config(const std::optional<QString> &url_option,
                      const std::optional<QString> &station_option, const QString &settings_path)
{
    // The settings file's one reader: a FIFO or a device in its place reads as empty.
    const auto file_value = [&settings_path](const QString &key) {
        return read_settings_value(settings_path, record_section, key);
    };
    Config config;
    // A source that is present wins even when it is empty: QZ_RECORD set to nothing hides the
    // settings file's url and so selects the local record.
    if (url_option)
        config.url = *url_option;
    else if (qEnvironmentVariableIsSet("QZ_RECORD"))
        config.url = qEnvironmentVariable("QZ_RECORD");
    else
        config.url = file_value(url_key);
    // A station option made of blanks does not fall back to the settings file; it is trimmed to
    // nothing and the host's station is used.
    config.station = station_option ? *station_option : file_value(station_key);
    config.station = config.station.trimmed();
    if (config.station.isEmpty())
        config.station = host_station();
    return config;
}

ProductionRecord::ProductionRecord(const Config &config) : settings(config)
{
    // No location together with an empty bad_config is what the other methods take to mean "local
    // record only".
    if (settings.url.isEmpty())
        return;
    shared_location = parse_location(settings.url, &bad_config);
}

ProductionRecord::~ProductionRecord() = default;

QString ProductionRecord::location_text() const
{
    return shared_location ? shared_location->text() : default_sqlite_path();
}

Database *ProductionRecord::local(QString *error)
{
    // A file deleted or moved away since is laid out anew where it belongs.
    if (local_db && local_db->file_gone())
        local_db.reset();
    if (!local_db) {
        Location location;
        location.path = default_sqlite_path();
        auto db = std::make_unique<Database>(location);
        if (!db->open(error)) {
            *error =
                QStringLiteral("the record at %1 cannot be written: %2").arg(location.path, *error);
            return nullptr;
        }
        // Cached only after a successful open, so a failed one is tried afresh at the next call.
        local_db = std::move(db);
    }
    return local_db.get();
}

void ProductionRecord::drop_shared()
{
    // The handle to the running call has to be fetched before the reset destroys the object that
    // gives it out.
    if (shared_db && shared_db->given_up())
        unanswered = shared_db->unanswered_call();
    shared_db.reset();
}

Database *ProductionRecord::shared(QString *error)
{
    if (shared_db && shared_db->given_up())
        drop_shared();
    // Asking a server again that has not answered the last call would only wait as long again.
    if (!shared_db && !unanswered.expired()) {
        *error = QStringLiteral("the record at %1 cannot be reached: it has not answered a call "
                                "for more than %2 s")
                     .arg(shared_location->text())
                     .arg(call_deadline_ms / 1000);
        return nullptr;
    }
    if (!shared_db) {
        auto db = std::make_unique<Database>(*shared_location);
        if (!db->open(error)) {
            // Remembering the stalled call makes the next request fail at once instead of waiting
            // out another deadline. The message stays as open left it.
            if (db->given_up())
                unanswered = db->unanswered_call();
            else
                *error = QStringLiteral("the record at %1 cannot be reached: %2")
                             .arg(shared_location->text(), *error);
            return nullptr;
        }
        shared_db = std::move(db);
    }
    return shared_db.get();
}

Database *ProductionRecord::primary(QString *error)
{
    // Checked first, so that a faulty url is reported and the local file is not used as if no
    // shared record had been asked for.
    if (!bad_config.isEmpty()) {
        *error = bad_config;
        return nullptr;
    }
    return shared_location ? shared(error) : local(error);
}

bool ProductionRecord::store_shared(const Entry &entry, QString *error)
{
    // A connection opened earlier in the run (for a serial number) may have been dropped since:
    // it gets a second try on a fresh one, unless it stopped answering.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Must be read before shared(), which fills shared_db. With a cached connection the first
        // attempt is not fresh, so a refusal drops it and the second attempt runs on a new one;
        // with none cached, the first refusal is final.
        const bool fresh = !shared_db;
        Database *target = shared(error);
        if (!target)
            return false;
        if (target->append(entry, true, error))
            return true;
        // A call not answered in time says so itself.
        const bool stalled = target->given_up();
        if (!stalled)
            *error = QStringLiteral("the record at %1 refused the entry: %2")
                         .arg(shared_location->text(), *error);
        drop_shared();
        if (fresh || stalled)
            return false;
    }
    return false;
}

ProductionRecord::Written ProductionRecord::append(Entry entry)
{
    if (entry.station.isEmpty())
        entry.station = settings.station;
    Written written;
    QString local_error;
    Database *keeper = local(&local_error);
    // With nowhere to deliver to, the entry is stored as already delivered, so it does not count
    // as pending.
    if (!shared_location && bad_config.isEmpty()) {
        if (keeper && keeper->append(entry, true, &local_error)) {
            written.kind = Written::Stored;
            return written;
        }
        if (keeper)
            local_error = QStringLiteral("the record at %1 cannot be written: %2")
                              .arg(default_sqlite_path(), local_error);
        written.kind = Written::NotWritten;
        written.message = local_error + QStringLiteral("; this operation is not on record");
        return written;
    }
    // Kept before the server is asked, so an entry is not lost if the program dies during that
    // call. The false marks it as pending.
    const bool kept = keeper && keeper->append(entry, false, &local_error);
    QString shared_error = bad_config;
    if (bad_config.isEmpty() && store_shared(entry, &shared_error)) {
        QString ignored;
        // A failure here is harmless to the record: the copy stays pending, is sent again later
        // and is recognised by its id.
        if (kept)
            keeper->forget(entry.id, &ignored);
        Delivery backlog;
        // store_shared has just succeeded, so shared_db is set. Trouble with the backlog does not
        // change the result, as this entry is already stored.
        deliver_with(shared_db.get(), &backlog);
        written.kind = Written::Stored;
        return written;
    }
    if (kept) {
        written.kind = Written::KeptLocally;
        written.message = shared_error + QStringLiteral("; the record is kept in %1 until it is "
                                                        "delivered")
                                             .arg(default_sqlite_path());
        return written;
    }
    if (keeper)
        local_error = QStringLiteral("the record at %1 cannot be written: %2")
                          .arg(default_sqlite_path(), local_error);
    written.kind = Written::NotWritten;
    written.message = shared_error + QStringLiteral("; ") + local_error +
                      QStringLiteral("; this operation is not on record");
    return written;
}

void ProductionRecord::deliver_with(Database *target, Delivery *report)
{
    // Nothing was ever kept locally when there is no local file: no need to open one.
    if (!local_db && !QFileInfo::exists(default_sqlite_path()))
        return;
    QString error;
    Database *keeper = local(&error);
    if (!keeper) {
        report->error = error;
        return;
    }
    Filter pending;
    pending.undelivered_only = true;
    const auto entries = keeper->entries(pending, &error);
    if (!entries) {
        report->error = error;
        return;
    }
    // Oldest first; an entry the shared database has already (by its id) is taken as delivered.
    for (auto it = entries->crbegin(); it != entries->crend(); ++it) {
        // Append comes before the mark: stopping between the two only repeats a delivery, while
        // the reverse order could lose the entry.
        if (!target->append(*it, true, &error) || !keeper->mark_delivered(it->id, &error)) {
            report->error = error;
            // Counts the failed entry and those after it. With 5 pending and the third failing, 2
            // are delivered and 3 still pending.
            report->still_pending = int(entries->crend() - it);
            // Both callers pass shared_db's own pointer, so target dangles after the drop and must
            // not be used again.
            if (target->given_up())
                drop_shared();
            return;
        }
        ++report->delivered;
    }
}

ProductionRecord::Delivery ProductionRecord::deliver_pending()
{
    Delivery report;
    if (!bad_config.isEmpty()) {
        report.error = bad_config;
        return report;
    }
    if (!shared_location) {
        report.error = QStringLiteral("no shared record is configured (--record URL, QZ_RECORD "
                                      "or record/url in the settings file)");
        return report;
    }
    QString error;
    Database *target = shared(&error);
    if (!target) {
        report.error = error;
        QString local_error;
        // The backlog is counted even though the server is out of reach; if the local entries
        // cannot be read, the count is 0.
        if (Database *keeper = local(&local_error)) {
            Filter pending;
            pending.undelivered_only = true;
            report.still_pending =
                keeper->entries(pending, &local_error).value_or(QVector<Entry>()).size();
        }
        return report;
    }
    deliver_with(target, &report);
    return report;
}

} // namespace record
