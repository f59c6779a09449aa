#pragma once

#include <QString>
#include <QTemporaryDir>

// A small tmpfs for tests of a full disk, mounted on a temporary folder in a mount namespace
// that this thread takes for its own (threads it starts later share it). Mounting needs root,
// as in CI; `ready()` is false otherwise and `why_not()` says why, for QSKIP.
//
//   SmallTmpfs disk;
//   if (!disk.ready())
//       QSKIP(qPrintable(disk.why_not()));
//   ... write files under disk.path() ...
//   QVERIFY(disk.fill());   // no page left
class SmallTmpfs {
public:
    explicit SmallTmpfs(int pages = 32);
    ~SmallTmpfs();
    SmallTmpfs(const SmallTmpfs &) = delete;
    SmallTmpfs &operator=(const SmallTmpfs &) = delete;

    bool ready() const { return mounted; }
    QString why_not() const { return reason; }
    QString path() const { return dir.path(); }
    QString file_path(const QString &name) const { return dir.filePath(name); }

    // Takes every free page with filler files of one page each (in the folder ".fill"), then
    // gives `free_pages` of them back, so that exactly that many pages are left.
    bool fill(int free_pages = 0);

    static constexpr int page_size = 4096;

private:
    QTemporaryDir dir;
    bool mounted = false;
    QString reason;
};
