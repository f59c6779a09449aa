/*
 * Works out where windows go and prepares secondary windows for showing. show_as_secondary_window
 * sets a window's behaviour, then has it sized and centred on its parent's screen before it
 * appears; the geometry helpers work on plain rectangles.
 */
#include "app/window_placement.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

// On a screen 1920 wide starting at 0, a window 800 wide gets x = 560.
QPoint centred_in(const QRect &screen, const QSize &size)
{
    return {screen.left() + (screen.width() - size.width()) / 2,
            screen.top() + (screen.height() - size.height()) / 2};
}

bool is_placeable(const QRect &window, const QVector<QRect> &screens)
{
    constexpr int min_visible_width = 100;
    constexpr int min_visible_height = 50;
    if (!window.isValid())
        return false;
    for (const QRect &screen : screens) {
        // The window's top edge must lie on the screen, so one reaching in only with its lower
        // part does not count.
        if (window.top() < screen.top() || window.top() > screen.bottom())
            continue;
        const QRect shown = window & screen;
        // A window smaller than the minimum must show in full: one 80 wide needs 80 visible, not
        // 100.
        if (shown.width() >= qMin(window.width(), min_visible_width) &&
            shown.height() >= qMin(window.height(), min_visible_height))
            return true;
    }
    return false;
}

QVector<QRect> available_screen_areas()
{
    QVector<QRect> areas;
    for (const QScreen *screen : QGuiApplication::screens())
        areas.append(screen->availableGeometry());
    return areas;
}

QPoint centred_on_screen_of(const QWidget *anchor, const QSize &size)
{
    QScreen *screen = anchor ? anchor->screen() : nullptr;
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? centred_in(screen->geometry(), size) : QPoint();
}

void widen_combo_lists(QWidget *root)
{
    for (QComboBox *combo : root->findChildren<QComboBox *>()) {
        QAbstractItemView *list = combo->view();
        // Lets the opened list be as wide as its longest item, even when the box itself is
        // narrower.
        list->setMinimumWidth(list->sizeHintForColumn(combo->modelColumn()));
    }
}

void size_and_centre(QWidget *window, const QWidget *anchor)
{
    // The parent's style sheet changes the children's sizes, so they are measured polished.
    window->ensurePolished();
    widen_combo_lists(window);
    window->resize(window->size().expandedTo(window->minimumSizeHint()));
    window->move(centred_on_screen_of(anchor, window->size()));
}

void show_as_secondary_window(QWidget *window)
{
    // Closing the window also deletes it, so a caller can create one with new and keep no pointer.
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowModality(Qt::WindowModal);
    window->setAttribute(Qt::WA_ShowModal);
    window->setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint);
    size_and_centre(window, window->parentWidget());
    window->show();
}
