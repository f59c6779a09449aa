// Target > Skip Unchanged: Program writes nothing to a chip that already holds the image, and
// only the sectors that differ to one that does not.
#include "support/image_files.h"
#include "support/window_driver.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QtTest>

namespace {

const QString skipped_line = QStringLiteral("Flash already holds the image: nothing written");

QAction *skip_action(WindowDriver &s)
{
    return s.action("actionSkipUnchanged");
}

QByteArray file_digest(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

// Programs `image` and waits until this program's reply holds `end` and its pop-up is gone.
bool program(WindowDriver &s, const QString &name, const QByteArray &image, const QString &end)
{
    const int logged = s.log().size();
    s.open(s.write_file(name, image));
    s.trigger("actionProgram");
    return QTest::qWaitFor([&] { return s.log().mid(logged).contains(end, Qt::CaseInsensitive); },
                           20000) &&
           QTest::qWaitFor([&] { return s.progress_window() == nullptr; }, 5000);
}

} // namespace

class TestSkipUnchanged : public QObject {
    Q_OBJECT

private slots:
    void the_menu_item_is_off_by_default_and_remembered()
    {
        WindowDriver s;
        QVERIFY(skip_action(s)->isCheckable());
        QVERIFY(!skip_action(s)->isChecked());
        skip_action(s)->trigger();
        QVERIFY(skip_action(s)->isChecked());
        s.reopen();
        QVERIFY(skip_action(s)->isChecked());
        skip_action(s)->trigger();
        s.reopen();
        QVERIFY(!skip_action(s)->isChecked());
    }

    void a_chip_that_holds_the_image_is_left_alone()
    {
        WindowDriver s;
        QVERIFY(s.connect());
        const QByteArray image = image_files::pattern(4096, 7);
        QVERIFY(program(s, "fw.bin", image, "Verified OK"));
        QVERIFY(!s.log().contains(skipped_line));

        skip_action(s)->trigger();
        const QByteArray state_before = file_digest(s.state_path());
        const QDateTime written_before = QFileInfo(s.state_path()).lastModified();
        QVERIFY(!state_before.isEmpty());
        s.progress_shown().clear();
        s.trigger("actionProgram");
        QVERIFY(s.wait_for_log(skipped_line));
        QTRY_COMPARE(s.progress_window(), nullptr);
        QVERIFY(s.progress_shown().contains("Comparing..."));
        QVERIFY(!s.progress_shown().contains("Erasing..."));
        QVERIFY(!s.progress_shown().contains("Programing..."));
        QVERIFY(s.log_html().contains("#008000"));
        QVERIFY(!s.log_html().contains("#ff0000"));
        QCOMPARE(file_digest(s.state_path()), state_before);
        QCOMPARE(QFileInfo(s.state_path()).lastModified(), written_before);
        QVERIFY(s.box_texts().isEmpty());
    }

    void a_chip_that_differs_is_programmed()
    {
        WindowDriver s;
        QVERIFY(s.connect());
        QByteArray image = image_files::pattern(4096, 7);
        QVERIFY(program(s, "fw.bin", image, "Verified OK"));

        skip_action(s)->trigger();
        image[1000] = char(image.at(1000) ^ 0x5a);
        s.progress_shown().clear();
        const int logged = s.log().size();
        QVERIFY(program(s, "fw2.bin", image, "Programmed and verified"));
        const QString reply = s.log().mid(logged);
        QVERIFY2(reply.contains("Programmed and verified 4096 bytes in") &&
                     reply.contains("s (programmed 1 of 4 sectors)"),
                 qPrintable(reply));
        QVERIFY(!reply.contains(skipped_line));
        QVERIFY(reply.contains("erased sectors 0 through 0"));
        QVERIFY(s.progress_shown().contains("Erasing..."));
        QVERIFY(s.progress_shown().contains("Programing..."));
        // The checksums' mismatch is why it programs, not a failure.
        QVERIFY(!s.log_html().contains("#ff0000"));
        QVERIFY(!reply.contains("mismatch"));
        QVERIFY(!reply.contains("Failed", Qt::CaseInsensitive));
        QVERIFY(s.read("0x08000000", "4096", 4096));
        QCOMPARE(s.device_page().document().bytes(), image);
    }

    // A stuck cell that differs from the image: its sector differs, is written, and the verify
    // after it fails as without Skip Unchanged.
    void a_stuck_cell_is_programmed_and_fails_verify()
    {
        WindowDriver s;
        s.set_environment("QZSIM_STUCK_CELL", "0x08000010");
        QVERIFY(s.connect());
        skip_action(s)->trigger();
        QVERIFY(program(s, "fw.bin", image_files::pattern(256, 4), "verify failed at 0x08000010"));
        QVERIFY(s.log().contains("erased sectors 0 through 0"));
        QVERIFY(!s.log().contains(skipped_line));
        QVERIFY(s.log_html().contains("#ff0000"));
    }
};

QTEST_MAIN(TestSkipUnchanged)
#include "test_skip_unchanged.moc"
