#pragma once

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

// A fake /sys tree and mount table in a temporary folder, with folders standing in for the
// mounted drives. The mount table is rewritten in place, as a file watcher sees it change.
class FakeDownloaderTree {
public:
    FakeDownloaderTree() { write_mount_table(); }

    QString sysfs_root() const { return dir.filePath(QStringLiteral("sys")); }
    QString mountinfo_path() const { return dir.filePath(QStringLiteral("mountinfo")); }
    QString path(const QString &relative) const { return dir.filePath(relative); }

    // Points the scanner at this tree.
    void use_in_environment() const
    {
        qputenv("QZ_SYSFS_ROOT", QFile::encodeName(sysfs_root()));
        qputenv("QZ_MOUNTINFO", QFile::encodeName(mountinfo_path()));
    }

    // /sys/block/<name> with its removable flag, major:minor and SCSI fields (each written
    // with the line end sysfs adds).
    void add_device(const QString &name, const QByteArray &vendor, const QByteArray &model,
                    const QByteArray &numbers, bool removable = true)
    {
        const QString device = block_dir(name);
        QDir().mkpath(device + QStringLiteral("/device"));
        write(device + QStringLiteral("/removable"), removable ? "1\n" : "0\n");
        write(device + QStringLiteral("/dev"), numbers + "\n");
        write(device + QStringLiteral("/device/vendor"), vendor + "\n");
        write(device + QStringLiteral("/device/model"), model + "\n");
    }

    void add_partition(const QString &device, const QString &partition, const QByteArray &numbers)
    {
        const QString folder = block_dir(device) + QLatin1Char('/') + partition;
        QDir().mkpath(folder);
        write(folder + QStringLiteral("/partition"), "1\n");
        write(folder + QStringLiteral("/dev"), numbers + "\n");
    }

    // A folder under the tree for a drive's contents; `name` may hold blanks.
    QString make_drive_folder(const QString &name) const
    {
        const QString folder = dir.filePath(QStringLiteral("media/") + name);
        QDir().mkpath(folder);
        return folder;
    }

    void mount(const QByteArray &numbers, const QString &mount_point, const QByteArray &root = "/")
    {
        QByteArray escaped = QFile::encodeName(mount_point);
        escaped.replace("\\", "\\134").replace(" ", "\\040").replace("\t", "\\011");
        mounts.append(QStringLiteral("%1 1 %2 %3 %4 rw,relatime shared:1 - vfat /dev/fake rw\n")
                          .arg(next_mount_id++)
                          .arg(QString::fromLatin1(numbers), QString::fromLatin1(root),
                               QString::fromLatin1(escaped)));
        write_mount_table();
    }

    void unmount(const QString &mount_point)
    {
        QByteArray escaped = QFile::encodeName(mount_point);
        escaped.replace(" ", "\\040");
        for (int i = mounts.size() - 1; i >= 0; --i)
            if (mounts[i].contains(QLatin1Char(' ') + QString::fromLatin1(escaped) +
                                   QLatin1Char(' ')))
                mounts.removeAt(i);
        write_mount_table();
    }

    // A removable drive for which a field exists but cannot be read (a folder in its place),
    // the way a device that refuses the descriptor query looks.
    void spoil_vendor(const QString &name)
    {
        const QString vendor = block_dir(name) + QStringLiteral("/device/vendor");
        QFile::remove(vendor);
        QDir().mkpath(vendor);
    }

    static void write(const QString &path, const QByteArray &bytes)
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            qFatal("cannot write %s", qPrintable(path));
        file.write(bytes);
    }

    static QByteArray read(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private:
    QString block_dir(const QString &name) const
    {
        return sysfs_root() + QStringLiteral("/block/") + name;
    }

    void write_mount_table()
    {
        // The root file system, so the table is never empty, as in a real system.
        write(mountinfo_path(), "21 1 259:2 / / rw,relatime shared:1 - ext4 /dev/root rw\n" +
                                    mounts.join(QString()).toUtf8());
    }

    QTemporaryDir dir;
    QStringList mounts;
    int next_mount_id = 40;
};
