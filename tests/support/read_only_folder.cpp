#include "read_only_folder.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>

namespace {

// The flags the folder's mount has already: a remount may not drop those a user namespace
// locked, and needs none of them dropped anyway.
unsigned long kept_flags(const QByteArray &path)
{
    struct statvfs info {};
    if (::statvfs(path.constData(), &info) != 0)
        return 0;
    unsigned long flags = 0;
    const std::pair<unsigned long, unsigned long> pairs[] = {
        {ST_NOSUID, MS_NOSUID},   {ST_NODEV, MS_NODEV},           {ST_NOEXEC, MS_NOEXEC},
        {ST_NOATIME, MS_NOATIME}, {ST_NODIRATIME, MS_NODIRATIME}, {ST_RELATIME, MS_RELATIME}};
    for (const auto &[statvfs_flag, mount_flag] : pairs)
        if (info.f_flag & statvfs_flag)
            flags |= mount_flag;
    return flags;
}

QString failure(const char *what)
{
    return QString::fromLatin1(what) + QStringLiteral(": ") +
           QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

ReadOnlyFolder::ReadOnlyFolder(const QString &path) : path(path)
{
    const QByteArray name = QFile::encodeName(path);
    // Mounts made here stay in this namespace: the machine's own table is not touched.
    if (::unshare(CLONE_NEWNS) != 0) {
        reason = failure("no private mount namespace");
        return;
    }
    if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        reason = failure("mounts not made private");
        return;
    }
    if (::mount(name.constData(), name.constData(), nullptr, MS_BIND, nullptr) != 0) {
        reason = failure("folder not bound");
        return;
    }
    if (::mount(nullptr, name.constData(), nullptr,
                MS_REMOUNT | MS_BIND | MS_RDONLY | kept_flags(name), nullptr) != 0) {
        reason = failure("folder not made read-only");
        ::umount2(name.constData(), MNT_DETACH);
        return;
    }
    mounted = true;
}

ReadOnlyFolder::~ReadOnlyFolder()
{
    if (mounted)
        ::umount2(QFile::encodeName(path).constData(), MNT_DETACH);
}
