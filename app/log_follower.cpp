#include "app/log_follower.h"

#include <QAbstractScrollArea>
#include <QScrollBar>

LogFollower::LogFollower(QAbstractScrollArea *view) : QObject(view)
{
    QScrollBar *bar = view->verticalScrollBar();
    // A range that grows leaves the value where it was; one that shrinks below it moves it to
    // the new end. Only the reader moves it anywhere else.
    connect(bar, &QScrollBar::valueChanged, this,
            [this, bar](int value) { following = value >= bar->maximum(); });
    connect(bar, &QScrollBar::rangeChanged, this, [this, bar](int, int maximum) {
        if (following)
            bar->setValue(maximum);
    });
}
