#include "app/progress_popup.h"

#include "app/loading_widget.h"

#include <QAction>
#include <QTimer>

namespace {
// How long a progress window stays at its last value before it closes.
constexpr int progress_linger_ms = 50;
} // namespace

ProgressPopup::ProgressPopup(QWidget *window, QAction *disconnect_action)
    : QObject(window), window(window), disconnect_action(disconnect_action)
{
    setObjectName(QStringLiteral("progress_popup"));
}

ProgressPopup::~ProgressPopup()
{
    close();
}

void ProgressPopup::show(const QString &text)
{
    close();
    shown = new LoadingWidget(window);
    shown->set_text(text);
    shown->set_range(0, 100);
    // The pop-up takes the keyboard; Disconnect (Shift+F5) stays at hand while it is up.
    shown->addAction(disconnect_action);
    shown->show_centred();
}

void ProgressPopup::set_range(int minimum, int maximum)
{
    if (shown)
        shown->set_range(minimum, maximum);
}

void ProgressPopup::set_value(int value)
{
    if (shown)
        shown->set_value(value);
}

void ProgressPopup::close()
{
    delete shown.data();
    shown = nullptr;
}

void ProgressPopup::close_soon()
{
    const QPointer<LoadingWidget> closing = shown;
    QTimer::singleShot(progress_linger_ms, this, [this, closing] {
        if (closing && closing == shown)
            close();
    });
}
