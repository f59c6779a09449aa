/*
 * Creates record entries, computes image checksums and turns entries into JSON and CSV. fields()
 * lists an entry's values as text in the order of csv_columns(), and both exports pair the two
 * lists by position. A column that is added, removed or moved must therefore change in both places
 * together. Result values are converted to and from text through one table.
 */
#include "record/record_entry.h"

#include <QCoreApplication>
#include <QFile>
#include <QSysInfo>
#include <QUuid>

#include <zlib.h>

namespace record {

namespace {

// Indexed by the value of Result, so the order must match the enum: Result::Skipped is 2 and gives
// "skipped". A new result needs its name at the same position.
const char *const result_names[] = {"succeeded", "failed", "skipped", "connection lost",
                                    "interrupted"};

// The apostrophe is added before quoting, so that it ends up inside the quotes: the text -1,5
// becomes "'-1,5".
QString csv_field(QString text)
{
    // A spreadsheet runs a cell beginning with one of these as a formula; a leading apostrophe
    // makes it text.
    static const QString formula_starts = QStringLiteral("=+-@");
    // The test for empty comes first because front() needs at least one character.
    if (!text.isEmpty() && formula_starts.contains(text.front()))
        text.prepend(QLatin1Char('\''));
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) &&
        !text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r')))
        return text;
    QString quoted = text;
    // Inner quotes are doubled before the outer pair is added, otherwise the outer ones would be
    // doubled too: a"b becomes "a""b".
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// A count, or nothing when it was not counted.
QString count_text(int count)
{
    // Zero is a real count and gives "0"; only a negative value leaves the field blank.
    return count < 0 ? QString() : QString::number(count);
}

QStringList fields(const Entry &entry)
{
    // The path decides whether there was an image, not the size, so an empty image file still
    // shows size 0. Without an image, size and checksum stay blank instead of showing zeros that
    // look measured. The checksum is padded to eight hex digits: 0x1a2b gives 00001a2b.
    const bool image = !entry.image_path.isEmpty();
    return {entry.id,
            time_text(entry.time),
            entry.station,
            entry.tool_version,
            entry.front_end,
            entry.operation,
            entry.adapter_driver,
            entry.probe_serial,
            entry.image_path,
            image ? QString::number(entry.image_size) : QString(),
            image ? QStringLiteral("%1").arg(entry.image_crc32, 8, 16, QLatin1Char('0'))
                  : QString(),
            entry.serial_number,
            result_name(entry.result),
            QString::number(entry.duration_ms),
            entry.failure,
            count_text(entry.sectors_written),
            count_text(entry.sectors_skipped)};
}

} // namespace

QString result_name(Result result)
{
    // The index is not range-checked, so `result` must be one of the enum's own values; numbers
    // from outside have to be checked before they are cast.
    return QLatin1String(result_names[int(result)]);
}

// The match is exact, including case and spaces; an unknown name gives nullopt, not a default
// result.
std::optional<Result> result_from_name(const QString &name)
{
    for (int i = 0; i < int(sizeof result_names / sizeof *result_names); ++i)
        if (name == QLatin1String(result_names[i]))
            return Result(i);
    return std::nullopt;
}

Entry new_entry()
{
    // The remaining fields keep their defaults, so an entry whose result is never set reads as
    // failed, with its sectors not counted.
    Entry entry;
    entry.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    entry.time = QDateTime::currentDateTimeUtc();
    entry.tool_version = QStringLiteral(QZ_TOOL_VERSION);
    return entry;
}

QString host_station()
{
    return QSysInfo::machineHostName();
}

quint32 crc32_of(const QByteArray &bytes)
{
    return quint32(::crc32(::crc32(0L, Z_NULL, 0),
                           reinterpret_cast<const Bytef *>(bytes.constData()), uInt(bytes.size())));
}

// Reads in chunks so that memory use does not grow with the file. `size` and `crc` are left
// untouched when the file cannot be opened.
bool file_crc32(const QString &path, qint64 *size, quint32 *crc)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    uLong sum = ::crc32(0L, Z_NULL, 0);
    qint64 total = 0;
    char chunk[64 * 1024];
    // Each chunk's sum is the starting value for the next, which gives the same CRC as one pass
    // over the whole file. An empty file leaves the sum at 0.
    for (qint64 got; (got = file.read(chunk, sizeof chunk)) > 0; total += got)
        sum = ::crc32(sum, reinterpret_cast<const Bytef *>(chunk), uInt(got));
    *size = total;
    *crc = quint32(sum);
    return true;
}

QString time_text(const QDateTime &time)
{
    // The Z at the end is fixed text, so the time has to be converted first: 14:30 at two hours
    // ahead of UTC is written as 12:30 with Z.
    return time.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"));
}

const QStringList &csv_columns()
{
    static const QStringList columns{QStringLiteral("id"),
                                     QStringLiteral("time"),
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
                                     QStringLiteral("sectors_written"),
                                     QStringLiteral("sectors_skipped")};
    return columns;
}

QJsonObject to_json(const Entry &entry)
{
    QJsonObject object;
    const QStringList values = fields(entry);
    // Every column goes in as text first; the inserts below then replace some of those values
    // under the same key with numbers. What is not replaced stays text, such as the hexadecimal
    // checksum, or an empty string for an image size or sector count that does not apply.
    for (int i = 0; i < values.size(); ++i)
        object.insert(csv_columns().at(i), values.at(i));
    if (!entry.image_path.isEmpty())
        object.insert(QStringLiteral("image_size"), entry.image_size);
    object.insert(QStringLiteral("duration_ms"), entry.duration_ms);
    // The written count alone decides for both, so the two sector fields must be set together.
    if (entry.sectors_written >= 0) {
        object.insert(QStringLiteral("sectors_written"), entry.sectors_written);
        object.insert(QStringLiteral("sectors_skipped"), entry.sectors_skipped);
    }
    return object;
}

QString to_csv(const QVector<Entry> &entries)
{
    // The column names go in unescaped, as none of them holds a comma, quote or line break. With
    // no entries the result is this header line alone.
    QString text = csv_columns().join(QLatin1Char(',')) + QStringLiteral("\r\n");
    for (const Entry &entry : entries) {
        QStringList line;
        for (const QString &field : fields(entry))
            line.append(csv_field(field));
        text += line.join(QLatin1Char(',')) + QStringLiteral("\r\n");
    }
    return text;
}

} // namespace record
