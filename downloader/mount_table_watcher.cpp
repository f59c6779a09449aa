#include "downloader/mount_table_watcher.h"

#include "platform/mount_table_watch.h"

#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QSocketNotifier>

#ifdef Q_OS_WIN
#include "downloader/device_change_filter.h"
#endif

MountTableWatcher::MountTableWatcher(const QString &mountinfo_path, QObject *parent)
    : QObject(parent), path(mountinfo_path)
{
#ifdef Q_OS_WIN
    // No table at all: the drives' arrivals and departures come as window-system messages.
    if (path.isEmpty()) {
        device_filter = std::make_unique<DeviceChangeFilter>([this] { emit changed(); });
        return;
    }
#endif
    const std::string native = QFile::encodeName(path).toStdString();
    if (platform::mount_table_signals_changes(native)) {
        descriptor = platform::open_mount_table_watch(native);
        if (descriptor >= 0) {
            // The table always reads as ready; only the exception condition (POLLPRI) marks a
            // change.
            notifier = new QSocketNotifier(descriptor, QSocketNotifier::Exception, this);
            connect(notifier, &QSocketNotifier::activated, this, &MountTableWatcher::changed);
        }
        return;
    }
    file_watcher = new QFileSystemWatcher(this);
    if (QFileInfo::exists(path))
        file_watcher->addPath(path);
    // The folder too: a file replaced by a rename drops out of the file watch.
    const QString folder = QFileInfo(path).absolutePath();
    if (QFileInfo::exists(folder))
        file_watcher->addPath(folder);
    connect(file_watcher, &QFileSystemWatcher::fileChanged, this,
            [this](const QString &) { on_file_changed(); });
    connect(file_watcher, &QFileSystemWatcher::directoryChanged, this,
            [this](const QString &) { on_folder_changed(); });
}

MountTableWatcher::~MountTableWatcher()
{
    delete notifier;
    platform::close_mount_table_watch(descriptor);
}

bool MountTableWatcher::is_watching() const
{
    return notifier || device_filter || (file_watcher && !file_watcher->files().isEmpty());
}

void MountTableWatcher::on_file_changed()
{
    if (!file_watcher->files().contains(path) && QFileInfo::exists(path))
        file_watcher->addPath(path);
    emit changed();
}

void MountTableWatcher::on_folder_changed()
{
    // Other entries of the folder are none of our business; only a file that came back
    // under the watched name (written elsewhere and renamed into place) is a change.
    if (!file_watcher->files().contains(path) && QFileInfo::exists(path)) {
        file_watcher->addPath(path);
        emit changed();
    }
}
