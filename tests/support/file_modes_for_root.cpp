/*
 * Takes two file-access capabilities from the calling thread, then tests the effect on a file of
 * mode 000. The answer rests on that trial alone, so the results of the calls that drop them need
 * no check.
 */
#include "file_modes_for_root.h"

#include <QFile>
#include <QTemporaryDir>

#include <cerrno>
#include <fcntl.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

bool let_file_modes_bind_root(QString *why_not)
{
    const int powers[] = {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH};
    // Out of the bounding set, so that a program started as root does not get them back;
    // refused without the power to change it, which a user without them does not need.
    ::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0);
    for (const int power : powers)
        ::prctl(PR_CAPBSET_DROP, power, 0, 0, 0);
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (::syscall(SYS_capget, &header, data) == 0) {
        for (const int power : powers) {
            // Capability sets are stored as 32-bit words: number 1 is bit 1 of word 0, the mask 2.
            const __u32 bit = 1u << (power % 32);
            data[power / 32].effective &= ~bit;
            data[power / 32].permitted &= ~bit;
            data[power / 32].inheritable &= ~bit;
        }
        ::syscall(SYS_capset, &header, data);
    }

    QTemporaryDir dir;
    const QByteArray closed = QFile::encodeName(dir.filePath(QStringLiteral("closed")));
    // The mode binds later opens only, so creating the file still succeeds. O_EXCL ensures that it
    // is new and really has this mode.
    const int made = ::open(closed.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0);
    if (made < 0) {
        *why_not = QStringLiteral("no file to try the modes on");
        return false;
    }
    ::close(made);
    const int opened = ::open(closed.constData(), O_RDONLY | O_CLOEXEC);
    if (opened >= 0) {
        ::close(opened);
        *why_not = QStringLiteral("this process opens a file of mode 000 still");
        return false;
    }
    // errno still belongs to the failed open, as no call comes between.
    if (errno != EACCES) {
        *why_not = QStringLiteral("a file of mode 000 fails to open for another reason");
        return false;
    }
    return true;
}
