/*
 * Registers with the application's native events for the object's lifetime and runs the callback
 * synchronously, inside message delivery, when a volume comes or goes.
 */
#include "downloader/device_change_filter.h"

#include <QCoreApplication>

#include <windows.h>
// dbt.h needs the types windows.h declares.
#include <dbt.h>

DeviceChangeFilter::DeviceChangeFilter(std::function<void()> change) : on_change(std::move(change))
{
    // The application object must already exist here.
    QCoreApplication::instance()->installNativeEventFilter(this);
}

DeviceChangeFilter::~DeviceChangeFilter()
{
    // At shutdown the application may be destroyed first, leaving nothing to unregister from.
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
bool DeviceChangeFilter::nativeEventFilter(const QByteArray &type, void *message, qintptr *)
#else
bool DeviceChangeFilter::nativeEventFilter(const QByteArray &type, void *message, long *)
#endif
{
    if (type != "windows_generic_MSG")
        return false;
    const MSG *msg = static_cast<const MSG *>(message);
    if (msg->message != WM_DEVICECHANGE ||
        (msg->wParam != DBT_DEVICEARRIVAL && msg->wParam != DBT_DEVICEREMOVECOMPLETE))
        return false;
    const auto *header = reinterpret_cast<const DEV_BROADCAST_HDR *>(msg->lParam);
    // Each top-level window gets its own copy of the message, so one drive change can run the
    // callback several times.
    if (header && header->dbch_devicetype == DBT_DEVTYP_VOLUME)
        on_change();
    return false;
}
