/*
 * Checks that Program, Verify and Erase, in a window driven without a server, ask for a connection
 * whether or not an image is open.
 */
#include "support/window_driver.h"

#include <QtTest>

class TestFlashProgress : public QObject {
    Q_OBJECT

private slots:
    void flash_actions_need_a_connection()
    {
        QStringList texts;
        for (const char *action : {"actionProgram", "actionVerify", "actionErase"}) {
            WindowDriver w(WindowDriver::Server::None);
            const QString image = w.write_file(QStringLiteral("any.bin"), "1234");
            QVERIFY(!image.isEmpty());
            w.trigger(action);
            w.open(image);
            QCOMPARE(w.file_page().path(), image);
            w.trigger(action);
            texts += w.box_texts();
        }
        // Three actions, each triggered before and after opening the image, give six boxes. One
        // text remains, so the connection is checked before the file.
        QCOMPARE(texts.size(), 6);
        texts.removeDuplicates();
        QCOMPARE(texts, QStringList{"<p style='line-height:30px'>Please connect to device</p>"});
    }
};

QTEST_MAIN(TestFlashProgress)
#include "test_flash_progress.moc"
