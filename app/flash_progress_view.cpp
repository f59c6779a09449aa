/*
 * Turns the progress events of an operation into one pop-up per flash phase. show() sends erase,
 * program and compare events to a counted bar and verify events to a busy one, while a failed step
 * closes the pop-up whatever its phase. The two callbacks given at construction make and close the
 * pop-up; only a guarded pointer to it is kept here, which turns null when the widget is deleted.
 */
#include "app/flash_progress_view.h"

#include "app/loading_widget.h"
#include "core/transfer_rate.h"

#include <utility>

namespace {

using Phase = OperationProgress::Phase;
using Step = OperationProgress::Step;

// A rate renewed more often than this only flickers.
constexpr qint64 rate_update_ms = 300;

} // namespace

FlashProgressView::FlashProgressView(OpenPopup open, ClosePopup close)
    : open_popup(std::move(open)), close_popup(std::move(close))
{
}

void FlashProgressView::show(const OperationProgress &event)
{
    if (event.step == Step::Failed) {
        close();
        return;
    }
    if (event.phase == Phase::Erase || event.phase == Phase::Program ||
        event.phase == Phase::Compare)
        show_counted(event);
    else if (event.phase == Phase::Verify)
        show_busy(event);
}

void FlashProgressView::show_counted(const OperationProgress &event)
{
    const bool program = event.phase == Phase::Program;
    // The bar runs from 0 to total - 1 and shows done - 1: with a total of 8 the range is 0 to 7,
    // and the eighth item done fills it.
    const int last = int(event.total) - 1;
    // A pop-up another part of the window put in its place gives way to the phase's again.
    if (event.step == Step::Started || !popup) {
        open(program                         ? QStringLiteral("Programing...")
             : event.phase == Phase::Compare ? QStringLiteral("Comparing...")
                                             : QStringLiteral("Erasing..."));
        popup->set_range(0, last);
        phase_clock.start();
        // Counting from zero holds the first rate back until 300 ms into the phase, so the rate is
        // not worked out over a tiny time.
        rate_shown_at_ms = 0;
    } else {
        popup->set_range(0, last);
        if (program)
            show_program_rate(event.bytes);
    }
    if (event.done > 0)
        popup->set_value(int(event.done) - 1);
    if (event.step == Step::Finished)
        close();
}

void FlashProgressView::show_busy(const OperationProgress &event)
{
    // The server sends no progress lines while it verifies: a busy bar until it is done.
    if (event.step == Step::Finished) {
        close();
        return;
    }
    if (event.step != Step::Started && popup)
        return;
    open(QStringLiteral("Verifying..."));
    popup->set_range(0, 0);
}

void FlashProgressView::open(const QString &text)
{
    popup = open_popup(text);
}

void FlashProgressView::close()
{
    // The callback closes whichever pop-up is shown, so it is called only while this phase's own
    // still exists.
    if (popup)
        close_popup();
    popup = nullptr;
}

void FlashProgressView::show_program_rate(qint64 bytes)
{
    const qint64 elapsed = phase_clock.elapsed();
    if (elapsed - rate_shown_at_ms < rate_update_ms)
        return;
    rate_shown_at_ms = elapsed;
    popup->set_text(QStringLiteral("Programing... ") + transfer_rate_text(bytes, elapsed));
}
