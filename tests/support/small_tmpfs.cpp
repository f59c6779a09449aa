/*
 * Mounts a tmpfs of a fixed number of pages over a temporary folder and can use up its space. The
 * constructor stops at the first step that fails, with the cause in reason. fill() finds the limit
 * by writing until a page no longer fits.
 */
#include "small_tmpfs.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

SmallTmpfs::SmallTmpfs(int pages)
{
    if (::geteuid() != 0) {
        reason = QStringLiteral("a full disk is laid out on a tmpfs, which needs root");
        return;
    }
    // Mounts made here stay in this namespace: the machine's own table is not touched.
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        reason = QStringLiteral("no private mount namespace: ") +
                 QString::fromLocal8Bit(std::strerror(errno));
        return;
    }
    const QByteArray options = "size=" + QByteArray::number(pages * page_size) + ",mode=0755";
    if (::mount("tmpfs", QFile::encodeName(dir.path()).constData(), "tmpfs", 0,
                options.constData()) != 0) {
        reason =
            QStringLiteral("tmpfs not mounted: ") + QString::fromLocal8Bit(std::strerror(errno));
        return;
    }
    mounted = true;
}

SmallTmpfs::~SmallTmpfs()
{
    // Runs before dir is destroyed, so the folder is uncovered again when QTemporaryDir removes
    // it.
    if (mounted)
        ::umount2(QFile::encodeName(dir.path()).constData(), MNT_DETACH);
}

bool SmallTmpfs::fill(int free_pages)
{
    const QByteArray page(page_size, 'f');
    QDir().mkpath(file_path(QStringLiteral(".fill")));
    QStringList fillers;
    // Only a failed open or a short write ends this loop, so the mounted size is what bounds it.
    for (int n = 0;; ++n) {
        const QString name = file_path(QStringLiteral(".fill/%1").arg(n));
        // Unbuffered, so a full disk shows in write() itself.
        QFile filler(name);
        if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
            return false;
        const qint64 written = filler.write(page);
        filler.close();
        if (written != page.size()) {
            QFile::remove(name);
            break;
        }
        fillers.append(name);
    }
    if (fillers.size() < free_pages)
        return false;
    // If 30 fillers fitted, fill(2) removes .fill/29 and .fill/28.
    for (int n = 0; n < free_pages; ++n)
        QFile::remove(fillers.takeLast());
    return true;
}
