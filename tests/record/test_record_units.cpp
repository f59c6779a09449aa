// The record's parts without a server: serial schemes and their bytes, the image patched in
// memory, record locations, and an SQLite record file shared by two connections.
#include "memory/flash_image.h"
#include "record/production_record.h"
#include "record/record_database.h"
#include "record/record_table_model.h"
#include "record/serial_patch.h"

#include <QSortFilterProxyModel>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

using namespace record;

namespace {

// Gives a valid scheme, so a test changes just the field it examines. `values` stays empty, which
// makes the scheme count from `start` by `step`; the name and address are fixed, so a test that
// needs another one sets it afterwards.
SerialScheme scheme_of(SerialScheme::Form form, int size, quint64 start = 1, quint64 step = 1)
{
    SerialScheme scheme;
    scheme.name = QStringLiteral("line-1");
    scheme.address = 0x0800FF00;
    scheme.size = size;
    scheme.form = form;
    scheme.start = start;
    scheme.step = step;
    return scheme;
}

// A CSV reader as a spreadsheet reads the export: quoted fields, doubled quotes, CRLF lines.
QVector<QStringList> read_csv(const QString &text)
{
    // A row is stored when its CRLF is met, so text after the last CRLF is dropped. The row counts
    // checked later therefore also require the export to end its last row with CRLF.
    QVector<QStringList> rows;
    QStringList row;
    QString field;
    bool quoted = false;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (quoted) {
            // The doubled quote has to be tested before the closing one. In `"a ""b"""` the pairs
            // around b each give one quote character, and the final single quote ends the field.
            if (c == '"' && i + 1 < text.size() && text.at(i + 1) == '"')
                field += c, ++i;
            else if (c == '"')
                quoted = false;
            else
                field += c;
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            // The field is appended even when empty, so `a,,b` gives three fields and the column
            // positions hold.
            row.append(field), field.clear();
        } else if (c == '\r' && i + 1 < text.size() && text.at(i + 1) == '\n') {
            // Reached outside quotes only: a line break inside a quoted field is kept as data. A
            // carriage return without a line feed falls through to the last branch and is kept
            // too.
            row.append(field), field.clear();
            rows.append(row), row.clear();
            ++i;
        } else {
            field += c;
        }
    }
    return rows;
}

Entry sample_entry(const QString &failure)
{
    // `new_entry()` supplies what is not set here, such as the id and the time, so two samples are
    // two separate entries.
    Entry entry = new_entry();
    entry.station = QStringLiteral("bench 3");
    entry.front_end = QStringLiteral("qzvade");
    entry.operation = QStringLiteral("program");
    entry.adapter_driver = QStringLiteral("cmsis-dap");
    entry.probe_serial = QStringLiteral("A");
    // The comma and the quotes in the path make the CSV export quote this field and double its
    // quotes.
    entry.image_path = QStringLiteral("/tmp/fw, \"final\".bin");
    entry.image_size = 300;
    entry.image_crc32 = 0xcbf43926;
    entry.serial_number = QStringLiteral("000042");
    // The result stays `Failed` even when `failure` is empty; a caller that wants a successful
    // entry sets `result` itself.
    entry.result = Result::Failed;
    entry.duration_ms = 1234;
    entry.failure = failure;
    return entry;
}

} // namespace

// Qt Test runs the private slots as tests, and a slot ending in `_data` supplies the rows for the
// one it is named after. The tests share no members: each builds its own schemes, images or
// temporary folder, so they can run singly.
class TestRecordUnits : public QObject {
    Q_OBJECT

private slots:
    void encoding_data()
    {
        QTest::addColumn<int>("form");
        QTest::addColumn<int>("size");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QByteArray>("bytes"); // empty: does not fit
        using F = SerialScheme::Form;
        QTest::newRow("le 4") << int(F::LittleEndian) << 4 << "0x12345678"
                              << QByteArray::fromHex("78563412");
        QTest::newRow("be 4") << int(F::BigEndian) << 4 << "0x12345678"
                              << QByteArray::fromHex("12345678");
        // 255 is the largest value one byte holds; the next row's 256 needs a ninth bit and is
        // refused rather than cut down to 0.
        QTest::newRow("le 1 full") << int(F::LittleEndian) << 1 << "255" << QByteArray("\xff", 1);
        QTest::newRow("le 1 over") << int(F::LittleEndian) << 1 << "256" << QByteArray();
        // This value is wider than 64 bits, so it passes only if parsing and encoding both keep
        // all 128 bits.
        QTest::newRow("be 16") << int(F::BigEndian) << 16 << "0x0102030405060708090a0b0c0d0e0f10"
                               << QByteArray::fromHex("0102030405060708090a0b0c0d0e0f10");
        // The text forms are padded on the left with zeros to the full size, so 42 in six places
        // becomes 000042.
        QTest::newRow("dec 6") << int(F::Decimal) << 6 << "42" << QByteArray("000042");
        QTest::newRow("dec 2 over") << int(F::Decimal) << 2 << "100" << QByteArray();
        // Hexadecimal text is in capitals and without the 0x prefix, so four bytes hold four
        // digits.
        QTest::newRow("hex 4") << int(F::Hex) << 4 << "0xbeef" << QByteArray("BEEF");
        QTest::newRow("hex 3 over") << int(F::Hex) << 3 << "0x1000" << QByteArray();
    }
    void encoding()
    {
        QFETCH(int, form);
        QFETCH(int, size);
        QFETCH(QString, value);
        QFETCH(QByteArray, bytes);
        const auto number = parse_serial_value(value);
        QVERIFY(number);
        // A refused value comes back as no value and is turned into an empty array here, which is
        // how it matches the rows whose expected bytes are empty.
        const auto encoded = encode(scheme_of(SerialScheme::Form(form), size), *number);
        QCOMPARE(encoded.value_or(QByteArray()), bytes);
    }

    void numbers_given_in_order()
    {
        // The value at index n is start + n * step: index 0 gives 95, index 2 gives 95 + 2 * 2 =
        // 99, and index 3 gives 101, which no longer fits two digits.
        SerialScheme counter = scheme_of(SerialScheme::Form::Decimal, 2, 95, 2);
        QString error;
        QCOMPARE(serial_value_text(*value_at(counter, 0, &error)), QStringLiteral("95"));
        QCOMPARE(serial_value_text(*value_at(counter, 2, &error)), QStringLiteral("99"));
        QVERIFY(!value_at(counter, 3, &error)); // 101 needs three digits
        QVERIFY(error.contains("run out"));

        // With a list of values the start of 1 and step of 1 play no part: index 1 gives the
        // second entry, 0x10, whose text is the decimal 16. Index 2 is one past the end.
        SerialScheme list = scheme_of(SerialScheme::Form::LittleEndian, 2);
        list.values = QStringList{"7", "0x10"};
        QCOMPARE(serial_value_text(*value_at(list, 1, &error)), QStringLiteral("16"));
        QVERIFY(!value_at(list, 2, &error));
        QVERIFY(error.contains("all of its 2 values"));
    }

    void schemes_refused_data()
    {
        QTest::addColumn<quint32>("address");
        QTest::addColumn<int>("size");
        QTest::addColumn<quint64>("step");
        QTest::addColumn<QStringList>("values");
        QTest::addColumn<QString>("refusal"); // empty: accepted
        // The field covers 0x0800FFFC to 0x0800FFFF and is accepted. One byte further on, in the
        // next row, its last byte would be at 0x08010000, so the end of the field is checked and
        // not just its start.
        QTest::newRow("last bytes of flash")
            << 0x0800FFFCu << 4 << quint64(1) << QStringList() << QString();
        QTest::newRow("runs past flash")
            << 0x0800FFFDu << 4 << quint64(1) << QStringList() << "outside the flash";
        QTest::newRow("below flash")
            << 0x20000000u << 4 << quint64(1) << QStringList() << "outside the flash";
        QTest::newRow("17 bytes") << 0x08000000u << 17 << quint64(1) << QStringList()
                                  << "1 to 16 bytes";
        QTest::newRow("step 0") << 0x08000000u << 4 << quint64(0) << QStringList() << "step of 0";
        // The first value fits one byte and the second does not, so the check has to go through
        // the list when the scheme is defined, before a number is taken.
        QTest::newRow("list value too big")
            << 0x08000000u << 1 << quint64(1) << QStringList{"1", "300"} << "does not fit";
        QTest::newRow("list value twice")
            << 0x08000000u << 1 << quint64(1) << QStringList{"5", "5"} << "more than once";
    }
    void schemes_refused()
    {
        QFETCH(quint32, address);
        QFETCH(int, size);
        QFETCH(quint64, step);
        QFETCH(QStringList, values);
        QFETCH(QString, refusal);
        SerialScheme scheme = scheme_of(SerialScheme::Form::LittleEndian, size, 1, step);
        scheme.address = address;
        scheme.values = values;
        const QString got = scheme_refusal(scheme);
        // The empty refusal needs its own branch: `contains` with an empty string is true for any
        // text, so an unexpected refusal would pass.
        QVERIFY2(refusal.isEmpty() ? got.isEmpty() : got.contains(refusal), qPrintable(got));
    }

    // The field goes over erased bytes or beside the image, never over its data; the image
    // written out reads back as the original with the field laid in.
    void image_patched_in_memory()
    {
        // The first 256 bytes hold 0x00 to 0xFF and the other 256 stay at 0xFF, the erased value.
        // This gives one image with a data part and a gap.
        QByteArray firmware(0x200, '\xff');
        for (int i = 0; i < 0x100; ++i)
            firmware[i] = char(i);
        const FlashImage image = read_flash_image(firmware, 0x08000000);
        QVERIFY(image.error.isEmpty());

        // The field covers offsets 0xFE to 0x101. Offset 0xFE holds 0xFE, which is data, so the
        // refusal names that address; the bytes after it are all 0xFF.
        SerialScheme over_data = scheme_of(SerialScheme::Form::BigEndian, 4);
        over_data.address = 0x080000FE;
        QVERIFY(patch_refusal(image, over_data).contains("0x080000fe"));

        SerialScheme in_gap = scheme_of(SerialScheme::Form::BigEndian, 4);
        in_gap.address = 0x08000100;
        QVERIFY(patch_refusal(image, in_gap).isEmpty());
        // `scheme_of` places this field at 0x0800FF00, far past the image's end at 0x08000200, so
        // it lies beside the image and overlaps nothing.
        SerialScheme beyond = scheme_of(SerialScheme::Form::BigEndian, 4); // 0x0800FF00
        QVERIFY(patch_refusal(image, beyond).isEmpty());

        const QByteArray field = QByteArray::fromHex("a1b2c3d4");
        // Each round patches the untouched `image`, so the two fields never appear together. The
        // result is read with base 0 because Intel HEX records carry their own addresses.
        for (const quint32 address : {in_gap.address, beyond.address}) {
            const FlashImage patched =
                read_flash_image(patched_intel_hex(image, address, field), 0);
            QVERIFY2(patched.error.isEmpty(), qPrintable(patched.error));
            // For 0x08000100 the field ends at offset 0x104, inside the 0x200 bytes, and just
            // replaces four of them. For 0x0800FF00 it ends at 0xFF04, so the expected image is
            // first filled with 0xFF up to 0xFF00 and the replacement then adds the four bytes at
            // its end.
            QByteArray expected = firmware;
            if (address - 0x08000000 + 4 > quint32(expected.size()))
                expected = expected.leftJustified(int(address - 0x08000000), '\xff');
            expected.replace(int(address - 0x08000000), 4, field);
            QCOMPARE(flat_image(patched), expected);
        }
    }

    void locations_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("shared");
        QTest::addColumn<QString>("described"); // empty: refused
        QTest::newRow("url") << "postgresql://line@db.local:6543/production" << true
                             << "postgresql://line@db.local:6543/production";
        // The short scheme name is accepted, but the description uses the long one and writes out
        // the port, 5432, that was left away.
        QTest::newRow("default port")
            << "postgres://line@db/production" << true << "postgresql://line@db:5432/production";
        // With the host part empty, the folder and port come from the query and are described the
        // same way.
        QTest::newRow("socket folder")
            << "postgresql://line@/production?host=/run/pg&port=7" << true
            << "postgresql://line@/production?host=/run/pg&port=7";
        QTest::newRow("password") << "postgresql://line:secret@db/production" << true << QString();
        QTest::newRow("no database") << "postgresql://line@db:5432/" << true << QString();
        QTest::newRow("sqlite file")
            << "sqlite:/var/lib/line/record.sqlite" << false << "/var/lib/line/record.sqlite";
    }
    void locations()
    {
        QFETCH(QString, text);
        QFETCH(bool, shared);
        QFETCH(QString, described);
        QString error;
        const auto location = parse_location(text, &error);
        QCOMPARE(bool(location), !described.isEmpty());
        if (!location) {
            // The refusal text may be shown or logged, so it must not repeat the password from the
            // URL it refuses.
            QVERIFY(!error.contains("secret"));
            return;
        }
        QCOMPARE(location->shared(), shared);
        QCOMPARE(location->text(), described);
    }

    void settings_and_environment_name_the_record()
    {
        QTemporaryDir dir;
        const QString ini = dir.filePath("QZ-Vade32.ini");
        {
            // Written by hand, as the README tells.
            QFile file(ini);
            // The group and key are written with capitals and with spaces around the equals sign,
            // and must still be found. The inner scope closes the file, so its contents are on
            // disk before `resolve_config` reads them.
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("[config]\r\ndriver=jlink\r\n\r\n[Record]\r\nURL = postgresql://a@b/c\r\n"
                       "station=\"line 2 / station 4\"\r\n");
        }
        // A variable set in the caller's environment would win over the settings file and spoil
        // the first check.
        qunsetenv("QZ_RECORD");
        Config config = resolve_config(std::nullopt, std::nullopt, ini);
        QCOMPARE(config.url, QStringLiteral("postgresql://a@b/c"));
        QCOMPARE(config.station, QStringLiteral("line 2 / station 4"));
        // The variable now wins over the file's URL, and the station passed as an argument wins
        // over the file's station.
        qputenv("QZ_RECORD", "/tmp/env.sqlite");
        config = resolve_config(std::nullopt, QStringLiteral("S9"), ini);
        QCOMPARE(config.url, QStringLiteral("/tmp/env.sqlite"));
        QCOMPARE(config.station, QStringLiteral("S9"));
        // The variable is still set here, so this shows that the option wins over it. The settings
        // file does not exist, so the station falls back to `host_station()`.
        config = resolve_config(QStringLiteral("/tmp/option.sqlite"), std::nullopt,
                                dir.filePath("none.ini"));
        QCOMPARE(config.url, QStringLiteral("/tmp/option.sqlite"));
        QCOMPARE(config.station, host_station());
        qunsetenv("QZ_RECORD");
    }

    // Two connections to one file, as two stations of one machine: a delivery repeated adds
    // nothing, numbers alternate without a repeat, the CSV export reads back field for field.
    void sqlite_record_shared_by_two_connections()
    {
        QTemporaryDir dir;
        Location location;
        // The folder `sub` does not exist yet; opening the database has to create it.
        location.path = dir.filePath("sub/record.sqlite");
        Database first(location);
        Database second(location);
        QString error;
        QVERIFY2(first.open(&error), qPrintable(error));
        QVERIFY2(second.open(&error), qPrintable(error));

        const Entry failed =
            sample_entry(QStringLiteral("verify failed: checksum mismatch,\nat \"0x08000010\""));
        // This sample has its own id. Its time is set 5 ms after the failed entry's, so the
        // newest-first order does not depend on how fast the two were made.
        Entry later = sample_entry(QString());
        later.time = failed.time.addMSecs(5);
        later.result = Result::Succeeded;
        later.serial_number = QStringLiteral("000043");
        // The second argument tells whether the entry counts as delivered. `later` is appended
        // with false, which is why the filter for undelivered entries finds it below.
        QVERIFY(first.append(failed, true, &error));
        QVERIFY(second.append(failed, true, &error)); // the same id again: nothing added
        QVERIFY(second.append(later, false, &error));
        const auto all = first.entries({}, &error);
        QVERIFY(all);
        QCOMPARE(all->size(), 2);
        QCOMPARE(all->at(0).id, later.id); // newest first
        QCOMPARE(all->at(1).failure, failed.failure);
        QCOMPARE(all->at(1).time, failed.time);
        Filter by_serial;
        by_serial.serial = QStringLiteral("000043");
        QCOMPARE(first.entries(by_serial, &error)->size(), 1);
        Filter pending;
        pending.undelivered_only = true;
        QCOMPARE(first.entries(pending, &error)->value(0).id, later.id);

        // Three rows are the header and two entries in the order of `all`, so row 1 is `later` and
        // row 2 is `failed`. The line break, comma and quotes in the failure text must survive the
        // quoting.
        const QVector<QStringList> rows = read_csv(to_csv(*all));
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows.at(0), csv_columns());
        QCOMPARE(rows.at(2).at(csv_columns().indexOf("failure")), failed.failure);
        QCOMPARE(rows.at(2).at(csv_columns().indexOf("image_path")), failed.image_path);
        QCOMPARE(rows.at(2).at(csv_columns().indexOf("image_crc32")), QStringLiteral("cbf43926"));
        QCOMPARE(rows.at(1).at(csv_columns().indexOf("result")), QStringLiteral("succeeded"));
        QCOMPARE(rows.at(1).at(csv_columns().indexOf("time")), time_text(later.time));

        SerialScheme scheme = scheme_of(SerialScheme::Form::Decimal, 6, 1000, 10);
        QVERIFY2(first.add_scheme(scheme, &error), qPrintable(error));
        QVERIFY(!second.add_scheme(scheme, &error));
        QVERIFY(error.contains("exists already"));
        QStringList given;
        for (int i = 0; i < 4; ++i) {
            // Even rounds use the first connection and odd rounds the second. The counter must
            // therefore live in the file: one kept in each object would give 001000 twice.
            const auto taken = (i % 2 ? second : first).take_serial(scheme.name, "S", &error);
            QVERIFY2(taken, qPrintable(error));
            given.append(taken->text);
            // In decimal form the bytes are the digits of the text, padding included.
            QCOMPARE(taken->bytes, taken->text.toLatin1());
        }
        QCOMPARE(given, (QStringList{"001000", "001010", "001020", "001030"}));
        QVERIFY(!first.take_serial("no-such", "S", &error));

        SerialScheme list = scheme_of(SerialScheme::Form::BigEndian, 2);
        list.name = QStringLiteral("from-a-file");
        list.values = QStringList{"7", "0x10"};
        QVERIFY2(second.add_scheme(list, &error), qPrintable(error));
        // The list was added through the second connection and is read through the first. Its two
        // values are then taken by different connections, 7 as the bytes 00 07 and 0x10 as the
        // text 16, and the third request is refused.
        QCOMPARE(first.scheme(list.name, &error)->value_count, 2);
        QCOMPARE(first.take_serial(list.name, "S", &error)->bytes, QByteArray::fromHex("0007"));
        QCOMPARE(second.take_serial(list.name, "S", &error)->text, QStringLiteral("16"));
        QVERIFY(!first.take_serial(list.name, "S", &error));
        QVERIFY2(error.contains("all of its 2 values"), qPrintable(error));
    }

    // The window's table: a row per entry, a filter over every column finds a serial number.
    void table_model_filters_rows()
    {
        Entry first = sample_entry(QStringLiteral("program failed: checksum mismatch"));
        Entry second = sample_entry(QString());
        second.serial_number = QStringLiteral("000043");
        second.result = Result::Succeeded;
        RecordTableModel model;
        model.set_entries({second, first});
        QCOMPARE(model.rowCount(), 2);
        QSortFilterProxyModel filter;
        filter.setSourceModel(&model);
        // Column -1 makes the proxy match the text against all columns instead of the first.
        filter.setFilterKeyColumn(-1);
        filter.setFilterFixedString(QStringLiteral("000043"));
        QCOMPARE(filter.rowCount(), 1);
        QCOMPARE(filter.index(0, 0).data(RecordTableModel::ResultRole).toInt(),
                 int(Result::Succeeded));
        // The word occurs only in the first entry's failure text. Proxy row 0 is now that entry,
        // although it is row 1 of the model.
        filter.setFilterFixedString(QStringLiteral("checksum"));
        QCOMPARE(filter.rowCount(), 1);
        QCOMPARE(filter.index(0, 7).data().toString(), QStringLiteral("failed"));
        QCOMPARE(model.headerData(6, Qt::Horizontal).toString(), QStringLiteral("Serial Number"));
    }

    // A database laid out before the sector counts gets them when opened: its entries count
    // none, a new one keeps its counts, and the table and the CSV show them.
    void older_schema_gets_the_sector_counts()
    {
        QTemporaryDir dir;
        Location location;
        location.path = dir.filePath("record.sqlite");
        {
            // The connection has its own name so it can be removed by it later. `raw` and `query`
            // must be gone before `removeDatabase`, or Qt warns that the connection is still in
            // use; the inner scope sees to that.
            QSqlDatabase raw = QSqlDatabase::addDatabase("QSQLITE", "raw");
            raw.setDatabaseName(location.path);
            QVERIFY(raw.open());
            QSqlQuery query(raw);
            QVERIFY(query.exec("CREATE TABLE schema_version (version INTEGER NOT NULL)"));
            QVERIFY(query.exec("INSERT INTO schema_version (version) VALUES (1)"));
            QVERIFY(query.exec(
                "CREATE TABLE records (id TEXT PRIMARY KEY, time_utc TEXT NOT NULL, station TEXT "
                "NOT NULL, tool_version TEXT NOT NULL, front_end TEXT NOT NULL, operation TEXT "
                "NOT NULL, adapter_driver TEXT NOT NULL, probe_serial TEXT NOT NULL, image_path "
                "TEXT NOT NULL, image_size BIGINT NOT NULL, image_crc32 BIGINT NOT NULL, "
                "serial_number TEXT NOT NULL, result TEXT NOT NULL, duration_ms BIGINT NOT NULL, "
                "failure TEXT NOT NULL, delivered INTEGER NOT NULL DEFAULT 1)"));
            // The values go in by position, so their order must follow the column list above.
            QVERIFY(query.exec("INSERT INTO records VALUES ('old', '2026-01-01T00:00:00.000Z', "
                               "'bench 3', '1.0.7', 'qzvade', 'program', 'cmsis-dap', 'A', "
                               "'/tmp/fw.bin', 300, 0, '', 'succeeded', 900, '', 1)"));
            raw.close();
        }
        QSqlDatabase::removeDatabase("raw");
        Database db(location);
        QString error;
        QVERIFY2(db.open(&error), qPrintable(error));
        Entry counted = sample_entry(QString());
        counted.result = Result::Succeeded;
        counted.sectors_written = 3;
        counted.sectors_skipped = 17;
        QVERIFY2(db.append(counted, true, &error), qPrintable(error));
        const auto entries = db.entries({}, &error);
        QVERIFY2(entries && entries->size() == 2, qPrintable(error));
        QCOMPARE(entries->at(0).sectors_written, 3);
        QCOMPARE(entries->at(0).sectors_skipped, 17);
        QCOMPARE(entries->at(1).id, QStringLiteral("old"));
        // -1 stands for "not counted" and differs from a count of 0; the table and the CSV show it
        // as an empty cell.
        QCOMPARE(entries->at(1).sectors_written, -1);

        RecordTableModel model;
        model.set_entries(*entries);
        // The total is the sum of both counts: 3 written and 17 skipped give 20.
        QCOMPARE(model.index(0, 8).data().toString(), QStringLiteral("3 of 20 written"));
        QCOMPARE(model.index(1, 8).data().toString(), QString());
        const QStringList csv = to_csv(*entries).split(QStringLiteral("\r\n"));
        // A section from -2 takes the last two fields, so the counts must be the final columns.
        // Without counts both fields are empty and just the comma between them is left. Splitting
        // at CRLF works because no field here holds a line break.
        QCOMPARE(csv.at(1).section(',', -2), QStringLiteral("3,17"));
        QCOMPARE(csv.at(2).section(',', -2), QStringLiteral(","));
    }

    void newer_schema_left_alone()
    {
        QTemporaryDir dir;
        Location location;
        location.path = dir.filePath("record.sqlite");
        QString error;
        {
            // Opening creates the file with the current schema, and the scope ends this connection
            // before the version is changed from outside.
            Database db(location);
            QVERIFY(db.open(&error));
        }
        {
            QSqlDatabase raw = QSqlDatabase::addDatabase("QSQLITE", "raw");
            raw.setDatabaseName(location.path);
            QVERIFY(raw.open());
            QVERIFY(QSqlQuery(raw).exec("UPDATE schema_version SET version = 99"));
            raw.close();
        }
        QSqlDatabase::removeDatabase("raw");
        Database db(location);
        // Opening must fail on a version it does not know, and the message names that version.
        QVERIFY(!db.open(&error));
        QVERIFY2(error.contains("schema version 99"), qPrintable(error));
    }
};

// Nothing here needs a display: the table and proxy models work with a core application alone.
QTEST_GUILESS_MAIN(TestRecordUnits)
#include "test_record_units.moc"
