#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QVector>

#include <optional>

// One line of the production record: what was done to which device, by which station and
// probe, with which image and serial number, and how it ended.
namespace record {

enum class Result { Succeeded, Failed, Skipped, ConnectionLost, Interrupted };

// "succeeded", "failed", "skipped", "connection lost", "interrupted".
QString result_name(Result result);
std::optional<Result> result_from_name(const QString &name);

struct Entry {
    QString id;     // a UUID, unique across every station: it makes delivery idempotent
    QDateTime time; // UTC, milliseconds
    QString station;
    QString tool_version;
    QString front_end; // "qzvade" or "window"
    QString operation; // "program", "verify", "erase", "compare", "options"
    QString adapter_driver;
    QString probe_serial;
    QString image_path; // empty: the operation used no image
    qint64 image_size = 0;
    quint32 image_crc32 = 0;
    QString serial_number; // written into the device; empty when none
    Result result = Result::Failed;
    qint64 duration_ms = 0;
    QString failure;
    // A Program with Skip Unchanged: the flash sectors it wrote, and those it found holding the
    // image already; -1 when not counted (Skip Unchanged off, or no Program).
    int sectors_written = -1;
    int sectors_skipped = -1;
};

// A fresh entry: a new id, the time now, and the tool's version.
Entry new_entry();

// The machine's host name: the station of a record unless one is named.
QString host_station();

// CRC-32 (the zlib/PNG polynomial) of a file's bytes and its size; false when unreadable.
bool file_crc32(const QString &path, qint64 *size, quint32 *crc);
quint32 crc32_of(const QByteArray &bytes);

// "2026-12-16T12:30:05.123Z".
QString time_text(const QDateTime &time);

QJsonObject to_json(const Entry &entry);
// A header line, then one line per entry; fields quoted as RFC 4180 says where needed, and
// a field beginning with "=", "+", "-" or "@" made text with a leading "'", so that a
// spreadsheet never runs it as a formula.
QString to_csv(const QVector<Entry> &entries);
const QStringList &csv_columns();

} // namespace record
