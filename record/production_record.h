#pragma once

#include "record/record_database.h"

#include <QString>

#include <memory>
#include <optional>

// The record as a front end uses it: where it goes (the settings file, QZ_RECORD or a
// command-line URL; else SQLite in the user's data folder), the station's name, one entry
// written before the operation's result is shown, and the local keeping of entries the shared
// database could not take until they are delivered.
namespace record {

// The section and keys of the settings file ("QZ-Vade32.ini" beside the executable).
inline const QString record_section = QStringLiteral("record");
inline const QString url_key = QStringLiteral("url");
inline const QString station_key = QStringLiteral("station");

struct Config {
    QString url;     // empty: the default SQLite file
    QString station; // never empty
};

// The URL from `url_option`, else $QZ_RECORD, else the settings file; the station from
// `station_option`, else the settings file, else the host name.
Config resolve_config(const std::optional<QString> &url_option,
                      const std::optional<QString> &station_option, const QString &settings_path);

class ProductionRecord {
public:
    explicit ProductionRecord(const Config &config);
    ~ProductionRecord();

    const Config &config() const { return settings; }
    // Why the configured URL cannot be used; empty when it can.
    QString config_error() const { return bad_config; }
    // Where records are read from and serial numbers taken: the shared database, else the
    // local file.
    QString location_text() const;

    struct Written {
        enum Kind { Stored, KeptLocally, NotWritten };
        Kind kind = NotWritten;
        QString message; // KeptLocally, NotWritten: what to show in red
    };
    // Writes `entry` (its station filled in when empty) to the shared database, else keeps it
    // in the local file as undelivered; with the shared database reached, entries kept
    // earlier are delivered too. The entry goes into the local file first, so that a run
    // stopped while the shared database keeps it waiting still leaves it there.
    Written append(Entry entry);

    struct Delivery {
        int delivered = 0;
        int still_pending = 0;
        QString error; // the shared database could not be reached or refused
    };
    // Sends every entry kept locally to the shared database, each once.
    Delivery deliver_pending();

    // The database records are read from and serial numbers taken from, opened; nullptr with
    // `error` set when it cannot be opened.
    Database *primary(QString *error);

private:
    Database *local(QString *error);
    Database *shared(QString *error);
    bool store_shared(const Entry &entry, QString *error);
    void deliver_with(Database *target, Delivery *report);
    // Forgets a shared connection that failed; one that stopped answering is not tried again
    // while its call is still unanswered.
    void drop_shared();

    Config settings;
    QString bad_config;
    std::optional<Location> shared_location;
    std::unique_ptr<Database> local_db;
    std::unique_ptr<Database> shared_db;
    std::weak_ptr<const void> unanswered;
};

} // namespace record
