#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QVector>

class QWidget;

// Top-left corner that centres a window of `size` in `screen` (integer division, as the
// secondary windows and the progress window are placed).
QPoint centred_in(const QRect &screen, const QSize &size);

// The same for the screen that shows `anchor` (the primary screen when it has none yet).
QPoint centred_on_screen_of(const QWidget *anchor, const QSize &size);

// An open combo box list is as wide as its box unless told otherwise, and the list's rows
// need more room than the box's field: each list under `root` gets the width of its longest
// row, so no item is cut off when the list opens.
void widen_combo_lists(QWidget *root);

// Grows `window` to what its layout needs at the fonts in use (never below its form size),
// widens its combo lists, and centres it on the screen that shows `anchor`.
void size_and_centre(QWidget *window, const QWidget *anchor);

// Window-modal, deleted on close, dialog flags with a close button only, sized to its layout
// and centred on the screen of its parent: how every secondary window is shown. The user may
// make it larger, never smaller than its layout allows.
void show_as_secondary_window(QWidget *window);

// Whether a window rectangle left from an earlier run can be shown again on `screens` (their
// available areas): its top edge lies on one of them, and that screen shows at least 100 x 50
// pixels of it (all of it, where it is smaller), enough to see it and take hold of it. A screen
// since unplugged, or a smaller one, leaves the window to the default placement.
bool is_placeable(const QRect &window, const QVector<QRect> &screens);

// The available areas of the screens attached now.
QVector<QRect> available_screen_areas();
