#pragma once

#include "core/operation.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QString>

#include <functional>

class LoadingWidget;

// The window's pop-ups for the flash phases, drawn from the operations' progress events
// alone: "Comparing...", "Erasing..." and "Programing..." with a bar over the sectors or pages
// (the program rate beside the text), "Verifying..." as a busy bar while the chip checks the
// image. A phase's pop-up opens when it starts and closes when it finishes or fails.
class FlashProgressView {
public:
    // Shows a fresh pop-up with `text` in place of whichever is shown, and returns it.
    using OpenPopup = std::function<LoadingWidget *(const QString &text)>;
    // Closes the pop-up shown now.
    using ClosePopup = std::function<void()>;

    FlashProgressView(OpenPopup open, ClosePopup close);

    void show(const OperationProgress &event);

private:
    void show_counted(const OperationProgress &event);
    void show_busy(const OperationProgress &event);
    void open(const QString &text);
    void close();
    // "Programing..." with the rate since the phase began, renewed a few times a second.
    void show_program_rate(qint64 bytes);

    OpenPopup open_popup;
    ClosePopup close_popup;
    // The pop-up of the phase in progress while it is the one shown; another operation's
    // pop-up may have replaced it.
    QPointer<LoadingWidget> popup;
    QElapsedTimer phase_clock;
    qint64 rate_shown_at_ms = 0;
};
