#pragma once

#include <QAbstractNativeEventFilter>
#include <functional>

// Windows tells every top-level window when a drive arrives or leaves (WM_DEVICECHANGE with a
// volume); this filter passes those on and lets every message through.
class DeviceChangeFilter : public QAbstractNativeEventFilter {
public:
    explicit DeviceChangeFilter(std::function<void()> on_change);
    ~DeviceChangeFilter() override;
    DeviceChangeFilter(const DeviceChangeFilter &) = delete;
    DeviceChangeFilter &operator=(const DeviceChangeFilter &) = delete;

#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    bool nativeEventFilter(const QByteArray &type, void *message, qintptr *result) override;
#else
    bool nativeEventFilter(const QByteArray &type, void *message, long *result) override;
#endif

private:
    std::function<void()> on_change;
};
