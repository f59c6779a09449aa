#pragma once

#include "app/loading_widget.h"

#include <QObject>
#include <QPointer>
#include <QString>

QT_BEGIN_NAMESPACE
class QAction;
class QWidget;
QT_END_NAMESPACE

// The window's one progress pop-up, shared by the parts whose operations take a while: a
// fresh one replaces whichever is shown, and the session's end closes it.
class ProgressPopup : public QObject {
    Q_OBJECT

public:
    // Pop-ups are centred on `window`; `disconnect_action` stays at hand while one is up.
    ProgressPopup(QWidget *window, QAction *disconnect_action);
    ~ProgressPopup() override;

    void show(const QString &text);
    void set_range(int minimum, int maximum);
    void set_value(int value);
    void close();
    // Closes the pop-up shown now a moment later, so that its last value is seen.
    void close_soon();
    // The pop-up shown now; null when none.
    LoadingWidget *current() const { return shown; }

private:
    QWidget *window;
    QAction *disconnect_action;
    QPointer<LoadingWidget> shown;
};
