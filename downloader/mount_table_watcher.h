#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <QString>

#include <memory>

class QFileSystemWatcher;
class QSocketNotifier;

// Emits `changed` whenever the mount table changes: the kernel's table flags each mount and
// unmount with POLLPRI; a plain file standing in for it (a fake downloader laid out in a
// folder) is watched for writes instead. On Windows an empty path stands for the system's
// drives, whose changes come as device-change messages.
class MountTableWatcher : public QObject {
    Q_OBJECT

public:
    explicit MountTableWatcher(const QString &mountinfo_path, QObject *parent = nullptr);
    ~MountTableWatcher() override;

    // True when changes of the table can be seen at all.
    bool is_watching() const;

signals:
    void changed();

private:
    void on_file_changed();
    void on_folder_changed();

    QString path;
    int descriptor = -1;
    QSocketNotifier *notifier = nullptr;
    QFileSystemWatcher *file_watcher = nullptr;
    std::unique_ptr<QAbstractNativeEventFilter> device_filter;
};
