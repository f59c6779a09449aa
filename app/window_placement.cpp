#include "app/window_placement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

QPoint centred_in(const QRect &screen, const QSize &size)
{
    return {screen.left() + (screen.width() - size.width()) / 2,
            screen.top() + (screen.height() - size.height()) / 2};
}

QPoint centred_on_screen_of(const QWidget *anchor, const QSize &size)
{
    QScreen *screen = anchor ? anchor->screen() : nullptr;
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? centred_in(screen->geometry(), size) : QPoint();
}

void show_as_secondary_window(QWidget *window)
{
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowModality(Qt::WindowModal);
    window->setAttribute(Qt::WA_ShowModal);
    window->setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint);
    window->setFixedSize(window->size());
    window->move(centred_on_screen_of(window->parentWidget(), window->size()));
    window->show();
}
