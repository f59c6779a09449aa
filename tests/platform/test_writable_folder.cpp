// Whether a folder can be written, tried for real: a folder of one's own, one that is gone, and
// one on a read-only mount, which keeps out root as well.
#include "platform/writable_folder.h"
#include "support/read_only_folder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

std::string name_of(const QString &path)
{
    return QFile::encodeName(path).toStdString();
}

QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

} // namespace

class TestWritableFolder : public QObject {
    Q_OBJECT

private slots:
    void writable_folder_is_tried_and_left_as_it_was()
    {
        QTemporaryDir dir;
        QFile(dir.filePath("kept")).open(QIODevice::WriteOnly);
        QVERIFY(platform::folder_is_writable(name_of(dir.path())));
        QCOMPARE(entries(dir.path()), QStringList{"kept"});
        QVERIFY(!platform::folder_is_writable(name_of(dir.filePath("gone"))));
        QVERIFY(!platform::folder_is_writable(name_of(dir.filePath("kept"))));
        QVERIFY(!platform::folder_is_writable(""));
    }

    void read_only_mount_is_not_writable()
    {
        QTemporaryDir dir;
        {
            ReadOnlyFolder installed(dir.path());
            if (!installed.ready())
                QSKIP(qPrintable(installed.why_not()));
            QVERIFY(!platform::folder_is_writable(name_of(dir.path())));
        }
        QVERIFY(platform::folder_is_writable(name_of(dir.path())));
        QCOMPARE(entries(dir.path()), QStringList{});
    }
};

QTEST_GUILESS_MAIN(TestWritableFolder)
#include "test_writable_folder.moc"
