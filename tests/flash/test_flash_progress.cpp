#include "app/mainwindow.h"
#include "support/file_dialog_answer.h"
#include "support/message_box_recorder.h"

#include <QAction>
#include <QtTest>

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
};

QTEST_MAIN(TestFlashProgress)
#include "test_flash_progress.moc"
