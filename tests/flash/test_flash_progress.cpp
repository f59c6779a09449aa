#include "app/loading_widget.h"
#include "app/mainwindow.h"
#include "support/file_dialog_answer.h"
#include "support/message_box_recorder.h"

#include <QAction>
#include <QLabel>
#include <QProgressBar>
#include <QtTest>

namespace {

QString progress_text(const MainWindow &window)
{
    return window.loading_widget ? window.loading_widget->findChild<QLabel *>("label")->text()
                                 : QString();
}

QProgressBar *progress_bar(const MainWindow &window)
{
    return window.loading_widget->findChild<QProgressBar *>("progressBar");
}

} // namespace

class TestFlashProgress : public QObject {
    Q_OBJECT

private slots:
    void flash_actions_need_a_connection()
    {
        MessageBoxRecorder boxes(QMessageBox::Yes);
        QTemporaryDir dir;
        QFile image(dir.filePath(QStringLiteral("any.bin")));
        QVERIFY(image.open(QIODevice::WriteOnly) && image.write("1234") == 4);
        image.close();
        for (const char *action : {"actionProgram", "actionVerify", "actionErase"}) {
            MainWindow window;
            window.findChild<QAction *>(action)->trigger();
            FileDialogAnswer dialog(image.fileName());
            window.findChild<QAction *>(QStringLiteral("actionFileOpen"))->trigger();
            QCOMPARE(window.image_path(), image.fileName());
            window.findChild<QAction *>(action)->trigger();
        }
        QStringList texts = boxes.texts();
        QCOMPARE(texts.size(), 6);
        texts.removeDuplicates();
        QCOMPARE(texts, QStringList{"<p style='line-height:30px'>Please connect to device</p>"});
    }

    void erase_and_write_events_drive_their_own_windows()
    {
        MainWindow window;
        // Without a window, value and end events do nothing.
        window.on_erase_sector(3);
        window.on_write_page(3);
        window.on_erase_end();
        window.on_write_end();
        QCOMPARE(window.loading_widget, nullptr);

        window.on_erase_start(63);
        QCOMPARE(progress_text(window), QStringLiteral("Erasing..."));
        QCOMPARE(progress_bar(window)->maximum(), 63);
        QCOMPARE(progress_bar(window)->minimum(), 0);
        window.on_erase_sector(10);
        QCOMPARE(progress_bar(window)->value(), 10);
        QPointer<LoadingWidget> erase_window = window.loading_widget;

        // A start event while a window is up replaces it.
        window.on_write_start(511);
        QVERIFY(erase_window.isNull());
        QCOMPARE(progress_text(window), QStringLiteral("Programing..."));
        QCOMPARE(progress_bar(window)->maximum(), 511);
        window.on_write_page(200);
        QCOMPARE(progress_bar(window)->value(), 200);
        window.on_write_end();
        QCOMPARE(window.loading_widget, nullptr);

        window.on_erase_start(7);
        window.on_erase_end();
        QCOMPARE(window.loading_widget, nullptr);
    }
};

QTEST_MAIN(TestFlashProgress)
#include "test_flash_progress.moc"
