// The window's side of the production record, against the debug-server stand-in: each
// operation recorded before its result reaches the log, View > Production Record, and the
// Serial Number choice beside Program; a shared database that stops answering leaves the
// window working and the entry kept locally.
#include "postgres_server.h"
#include "record/production_record.h"
#include "record/record_table_model.h"
#include "settings/debugger_settings.h"
#include "support/image_files.h"
#include "support/window_driver.h"

#include <QComboBox>
#include <QDir>
#include <QSortFilterProxyModel>
#include <QtEndian>
#include <QtTest>

#include <atomic>
#include <thread>

namespace {

constexpr quint32 serial_address = 0x08000200;

// The record as the window's own configuration finds it.
QVector<record::Entry> recorded()
{
    record::ProductionRecord production(
        record::resolve_config(std::nullopt, std::nullopt, settings_file_path()));
    QString error;
    record::Database *database = production.primary(&error);
    if (!database) {
        qWarning("%s", qPrintable(error));
        return {};
    }
    const auto entries = database->entries(record::Filter{}, &error);
    return entries ? *entries : QVector<record::Entry>();
}

// Waits until the log holds `text`, then gives the record as it was at that moment.
bool record_when_logged(WindowDriver &s, const QString &text, QVector<record::Entry> *entries)
{
    if (!QTest::qWaitFor([&] { return s.log().contains(text, Qt::CaseInsensitive); }, 20000))
        return false;
    *entries = recorded();
    return true;
}

bool reconnect(WindowDriver &s, const QByteArray &stuck_cell)
{
    if (!s.disconnect())
        return false;
    s.set_environment("QZSIM_STUCK_CELL", stuck_cell);
    return s.connect();
}

QWidget *record_window(WindowDriver &s)
{
    s.trigger("actionProductionRecord");
    return s.window().findChild<QWidget *>(QStringLiteral("ProductionRecordWindow"));
}

} // namespace

class TestWindowRecord : public QObject {
    Q_OBJECT

private slots:
    // While a Program writes, its lines show as they come; only the outcome waits for the
    // record.
    void program_work_shows_while_it_runs()
    {
        WindowDriver s;
        s.set_environment("QZSIM_LINK_DELAY", "1"); // 8 KiB at 100 kHz: about a second
        s.open(s.write_file("fw.bin", image_files::pattern(8192, 4)));
        QVERIFY(s.connect());
        s.trigger("actionProgram");
        QVERIFY(s.wait_for_log("write page"));
        QVERIFY(recorded().isEmpty());
        QVERIFY(!s.log().contains("Verified OK"));
        QVector<record::Entry> entries;
        QVERIFY(record_when_logged(s, "Verified OK", &entries));
        QCOMPARE(entries.size(), 1);
    }

    // A Program that succeeds and one that fails on a stuck cell: each on record before its
    // result line shows, then listed newest first, filtered and exported.
    void program_results_are_recorded_and_listed()
    {
        WindowDriver s;
        const QByteArray image = image_files::pattern(256, 4);
        const QString path = s.write_file("fw.bin", image);
        s.open(path);
        QVERIFY(s.connect());

        s.trigger("actionProgram");
        QVector<record::Entry> entries;
        QVERIFY(record_when_logged(s, "Verified OK", &entries));
        QCOMPARE(entries.size(), 1);
        const record::Entry good = entries.at(0);
        QCOMPARE(good.front_end, QStringLiteral("window"));
        QCOMPARE(good.operation, QStringLiteral("program"));
        QCOMPARE(int(good.result), int(record::Result::Succeeded));
        QCOMPARE(good.image_path, path);
        QCOMPARE(good.image_size, qint64(image.size()));
        QCOMPARE(good.image_crc32, record::crc32_of(image));
        QCOMPARE(good.adapter_driver, QStringLiteral("cmsis-dap"));
        QVERIFY(!good.probe_serial.isEmpty());
        QVERIFY(good.failure.isEmpty());
        QVERIFY(!s.log_html().contains("#ff0000")); // nothing to report about the record

        QVERIFY(reconnect(s, "0x08000010"));
        s.trigger("actionProgram");
        QVERIFY(record_when_logged(s, "verify failed", &entries));
        QCOMPARE(entries.size(), 2);
        const record::Entry bad = entries.at(0);
        QCOMPARE(int(bad.result), int(record::Result::Failed));
        QVERIFY(!bad.failure.isEmpty());
        QVERIFY(bad.time >= good.time);
        QTRY_COMPARE(s.progress_window(), nullptr);

        // Compare with Device decides in the window; the stuck byte makes it a failure.
        s.trigger("actionCompare");
        QVERIFY(record_when_logged(s, "1 byte differs", &entries));
        QCOMPARE(entries.size(), 3);
        QCOMPARE(entries.at(0).operation, QStringLiteral("compare"));
        QCOMPARE(int(entries.at(0).result), int(record::Result::Failed));
        QVERIFY(entries.at(0).failure.contains("1 byte differs"));
        QCOMPARE(entries.at(0).image_crc32, record::crc32_of(image));
        QTRY_COMPARE(s.progress_window(), nullptr);

        QWidget *view = record_window(s);
        QVERIFY(view);
        auto *table = view->findChild<QTableView *>(QStringLiteral("tableViewRecord"));
        QAbstractItemModel *rows = table->model();
        QCOMPARE(rows->rowCount(), 3);
        QCOMPARE(rows->index(1, 0).data(record::RecordTableModel::ResultRole).toInt(),
                 int(record::Result::Failed));
        QCOMPARE(rows->index(2, 0).data(record::RecordTableModel::ResultRole).toInt(),
                 int(record::Result::Succeeded));
        QCOMPARE(rows->index(0, 0).data(Qt::ForegroundRole).value<QBrush>().color(),
                 QColor(Qt::red));

        auto *filter = view->findChild<QLineEdit *>(QStringLiteral("lineEditRecordFilter"));
        filter->setText(QStringLiteral("succeeded"));
        QCOMPARE(rows->rowCount(), 1);
        QCOMPARE(rows->index(0, 0).data(record::RecordTableModel::ResultRole).toInt(),
                 int(record::Result::Succeeded));

        // The export holds the rows the filter shows: the one, then all again.
        const QString csv = s.file_path("record.csv");
        s.dialog().answer_with(csv);
        QTest::mouseClick(view->findChild<QPushButton *>("pushButtonExportCsv"), Qt::LeftButton);
        QCOMPARE(read_lines(csv).size(), 2);
        QVERIFY(read_lines(csv).at(1).contains(good.id));
        filter->clear();
        QTest::mouseClick(view->findChild<QPushButton *>("pushButtonExportCsv"), Qt::LeftButton);
        const QStringList lines = read_lines(csv);
        QCOMPARE(lines.size(), 4);
        QCOMPARE(lines.at(0), record::csv_columns().join(','));
        QVERIFY(lines.at(1).contains(entries.at(0).id));
        QVERIFY(lines.at(2).contains(bad.id));
        QVERIFY(lines.at(3).contains(good.id));
        QVERIFY(lines.at(2).contains("failed"));
        view->close();
    }

    // A database the record cannot be written to is reported in red; the operation's own
    // result is still shown.
    void unwritable_record_is_reported_and_the_result_still_shown_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("result_text");
        QTest::newRow("program") << "actionProgram"
                                 << "Verified OK";
        QTest::newRow("verify of a blank chip") << "actionVerify"
                                                << "verify failed";
    }

    void unwritable_record_is_reported_and_the_result_still_shown()
    {
        QFETCH(QString, action);
        QFETCH(QString, result_text);
        WindowDriver s;
        QVERIFY(QDir().mkpath(s.record_path() + "/qz-vade32"));
        QFile corrupt(s.record_path() + "/qz-vade32/record.sqlite");
        QVERIFY(corrupt.open(QIODevice::WriteOnly));
        corrupt.write(QByteArray(8192, 'x'));
        corrupt.close();
        s.open(s.write_file("fw.bin", image_files::pattern(256, 4)));
        QVERIFY(s.connect());
        s.trigger(qPrintable(action));
        QVERIFY2(s.wait_for_log(result_text), qPrintable(s.log()));
        static const QRegularExpression red_line(
            QStringLiteral("#ff0000;\">[^<]*this operation is not on record"));
        QVERIFY2(s.log_html().contains(red_line), qPrintable(s.log_html()));
        QVERIFY(corrupt.open(QIODevice::ReadOnly));
        QCOMPARE(corrupt.readAll(), QByteArray(8192, 'x')); // not replaced behind the user's back
    }

    // Program with a serial scheme chosen: each device gets the next number, read back from
    // the chip, and the user's file stays as it was.
    void serial_scheme_programs_the_next_number()
    {
        WindowDriver s;
        {
            record::ProductionRecord production(
                record::resolve_config(std::nullopt, std::nullopt, settings_file_path()));
            QString error;
            record::Database *database = production.primary(&error);
            QVERIFY2(database, qPrintable(error));
            record::SerialScheme scheme;
            scheme.name = QStringLiteral("unit");
            scheme.address = serial_address;
            scheme.size = 4;
            scheme.form = record::SerialScheme::Form::LittleEndian;
            scheme.start = 1000;
            QVERIFY2(database->add_scheme(scheme, &error), qPrintable(error));
        }
        // The field lies in erased bytes inside the image, as a build leaves room for it.
        QByteArray image = image_files::pattern(0x300, 5);
        image.replace(int(serial_address - 0x08000000), 4, QByteArray(4, '\xff'));
        const QString path = s.write_file("fw.bin", image);
        s.open(path);
        QVERIFY(s.connect());
        auto *choice = s.window().findChild<QComboBox *>(QStringLiteral("comboBoxSerialNumber"));
        QVERIFY(choice);
        choice->showPopup(); // the list is read again as it opens
        choice->hidePopup();
        choice->setCurrentText(QStringLiteral("unit"));
        QCOMPARE(choice->currentText(), QStringLiteral("unit"));

        for (quint32 number : {1000u, 1001u}) {
            s.trigger("actionProgram");
            QVERIFY(s.wait_for_log("serial number " + QString::number(number)));
            QVector<record::Entry> entries;
            QVERIFY2(record_when_logged(s, "Verified OK", &entries),
                     qPrintable(s.log().right(1500)));
            QTRY_COMPARE(s.progress_window(), nullptr);
            QCOMPARE(entries.at(0).serial_number, QString::number(number));
            QCOMPARE(entries.at(0).image_path, path);
            QVERIFY(s.read(QStringLiteral("0x%1").arg(serial_address, 0, 16), "4", 4));
            QByteArray little(4, '\0');
            qToLittleEndian(number, little.data());
            QCOMPARE(s.device_page().document().bytes(), little);
            QVERIFY(s.read("0x08000000", "0x300", 0x300));
            QByteArray expected = image;
            expected.replace(int(serial_address - 0x08000000), 4, little);
            QCOMPARE(s.device_page().document().bytes(), expected);
            s.clear_log();
        }
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), image);
    }

    // The export writes a cell a spreadsheet would run as a formula as text.
    void export_writes_formulas_as_text()
    {
        WindowDriver s;
        {
            record::ProductionRecord production(
                record::resolve_config(std::nullopt, std::nullopt, settings_file_path()));
            record::Entry entry = record::new_entry();
            entry.station = QStringLiteral("=HYPERLINK(\"http://x.example/\")");
            entry.probe_serial = QStringLiteral("@P1");
            QVERIFY(production.append(entry).kind == record::ProductionRecord::Written::Stored);
        }
        QWidget *view = record_window(s);
        QVERIFY(view);
        const QString csv = s.file_path("record.csv");
        s.dialog().answer_with(csv);
        QTest::mouseClick(view->findChild<QPushButton *>("pushButtonExportCsv"), Qt::LeftButton);
        const QStringList lines = read_lines(csv);
        QCOMPARE(lines.size(), 2);
        QVERIFY2(lines.at(1).contains(",\"'=HYPERLINK(\"\"http://x.example/\"\")\",") &&
                     lines.at(1).contains(",'@P1,"),
                 qPrintable(lines.at(1)));
        view->close();
    }

    // The shared database stops answering (its server stopped) after the window has written
    // to it: a Program's entry does not hold up the window, which reads memory meanwhile, and
    // is kept locally once the database has not answered in time.
    void stalled_database_leaves_the_window_working()
    {
        PostgresServer server(55434);
        if (!server.ready())
            QSKIP(qPrintable(server.why_not()));
        WindowDriver s;
        {
            QFile settings(s.settings_path());
            QVERIFY(settings.open(QIODevice::Append));
            settings.write("\n[record]\nurl=" + server.url().toUtf8() + "\n");
        }
        s.reopen();
        s.open(s.write_file("fw.bin", image_files::pattern(256, 4)));
        QVERIFY(s.connect());
        s.trigger("actionProgram"); // the window's connection to the database opens
        QVERIFY2(s.wait_for_log("Verified OK"), qPrintable(s.log()));
        QVERIFY(s.wait_for_no_progress());
        QVERIFY(!s.log().contains("kept in"));

        QVERIFY(server.stall());
        // Should the window wait on the database for good, it is let go on after a while so
        // that the test can tell.
        std::atomic<bool> done{false};
        std::thread watchdog([&server, &done] {
            for (int i = 0; i < 200 && !done; ++i)
                QThread::msleep(100);
            server.resume();
        });
        s.clear_log();
        s.progress_shown().clear();
        s.trigger("actionProgram");
        QVERIFY(QTest::qWaitFor([&s] { return s.progress_shown().contains("Verifying..."); }));
        QVERIFY(s.wait_for_no_progress());
        const bool read = s.read("0x08000000", "16", 16);
        const bool kept_after_the_read = !s.log().contains("kept in");
        const bool kept = s.wait_for_log("kept in", 30000);
        done = true;
        watchdog.join();
        QVERIFY(read);
        QVERIFY2(kept_after_the_read, "the window waited on the database");
        QVERIFY2(kept, qPrintable(s.log()));
        QVERIFY(s.wait_for_log("Verified OK"));
        QVERIFY(s.shown_red("kept in"));

        record::Location local;
        local.path = s.record_path() + "/qz-vade32/record.sqlite";
        record::Database kept_file(local);
        QString error;
        QVERIFY2(kept_file.open(&error), qPrintable(error));
        record::Filter undelivered;
        undelivered.undelivered_only = true;
        const auto entries = kept_file.entries(undelivered, &error);
        QVERIFY2(entries, qPrintable(error));
        QCOMPARE(entries->size(), 1);
        QCOMPARE(entries->first().operation, QStringLiteral("program"));
        QCOMPARE(int(entries->first().result), int(record::Result::Succeeded));
    }

private:
    static QStringList read_lines(const QString &path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QStringList lines = QString::fromUtf8(file.readAll()).split(QRegularExpression("\r?\n"));
        if (!lines.isEmpty() && lines.constLast().isEmpty())
            lines.removeLast();
        return lines;
    }
};

QTEST_MAIN(TestWindowRecord)
#include "test_window_record.moc"
