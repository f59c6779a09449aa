#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

// Top-left corner that centres a window of `size` in `screen` (integer division, as the
// secondary windows and the progress window are placed).
QPoint centred_in(const QRect &screen, const QSize &size);

// The same for the screen that shows `anchor` (the primary screen when it has none yet).
QPoint centred_on_screen_of(const QWidget *anchor, const QSize &size);

// Window-modal, deleted on close, dialog flags with a close button only, centred on the
// screen of its parent and fixed at its current size: how every secondary window is shown.
void show_as_secondary_window(QWidget *window);
