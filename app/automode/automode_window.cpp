// The automatic-mode window: widgets built here, the loop run by the core's AutoRun.
#include "app/automode/automode_window.h"

#include "app/memory/file_dialogs.h"
#include "app/message_boxes.h"
#include "record/production_record.h"
#include "server/openocd_launch.h"
#include "settings/debugger_settings.h"
#include "settings/probe_settings.h"
#include "settings/server_settings.h"
#include "settings/tool_files.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

namespace {
// The main window's connection opens its channel on the same number, so the two servers cannot be
// up together: the main window refuses to open this one until its own connection is idle.
constexpr quint16 window_telnet_port = 4444;
constexpr int shown_results = 50; // the list keeps the last boards only
// Holds index 0 of the scheme list. settings_from_widgets tests that index and not this text, so a
// stored scheme that happens to be called "none" can still be picked.
const QString no_scheme = QStringLiteral("none");

// The chip's own words with the RDP byte at level 1 (0x00, as the editor writes level 1).
OptionBytes with_read_protection(const OptionBytes &chip)
{
    OptionBytes words = chip;
    // Clears the low byte alone, so the other bits of the word stay as the chip had them:
    // 0x1234ABAA becomes 0x1234AB00.
    words.optr &= ~quint32(0xFF);
    return words;
}

// Large letters; a long failure reason in smaller ones, wrapped, so that it is read whole.
QString state_style(const QString &colour, const QString &text = QString())
{
    // The limit is inclusive: 24 characters still get 28 points, 25 get 16. The default empty text
    // always gives the large size.
    const int points = text.size() > 24 ? 16 : 28;
    return QStringLiteral("QLabel { font-size: %1pt; font-weight: bold; color: %2; }")
        .arg(points)
        .arg(colour);
}
} // namespace

// The order matters: the production record exists before the body runs because fill_schemes reads
// from it, and build_widgets comes before anything that touches a widget pointer. With `run` still
// null, show_state ends in READY.
AutoModeWindow::AutoModeWindow(const QString &image_path, QWidget *parent)
    : QWidget(parent), production(std::make_unique<record::ProductionRecord>(record::resolve_config(
                           std::nullopt, std::nullopt, settings_file_path())))
{
    setObjectName(QStringLiteral("AutoModeWindow"));
    setWindowTitle(QStringLiteral("Automatic Mode"));
    build_widgets();
    image_edit->setText(image_path);
    fill_schemes();
    show_counters(0, 0, 0);
    show_state();
    // Lets a click on the window's empty area or Tab take the focus out of the image field, where
    // Space would be typed as text.
    setFocusPolicy(Qt::StrongFocus);
}

void AutoModeWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The window itself holds the focus at first, so that Space starts the run rather than
    // going into the image's path.
    setFocus();
}

// Deleting the window does not go through closeEvent, so the run and the server are ended here as
// well. After a normal close the run is already stopped and this only tidies up.
AutoModeWindow::~AutoModeWindow()
{
    if (run) {
        // Cut before stop_now, so that whatever the run emits while it stops does not call
        // on_finished or the log slots of a window being destroyed.
        run->disconnect(this);
        run->stop_now();
    }
    delete run; // it works on `session`, which goes before the window's children do
    session.end_and_wait();
}

// Creates every widget the other methods use without a null check. Nothing here reads the settings
// or the database; the scheme list stays empty until fill_schemes.
void AutoModeWindow::build_widgets()
{
    image_edit = new QLineEdit(this);
    image_edit->setObjectName(QStringLiteral("lineEdit_image"));
    image_button = new QPushButton(QStringLiteral("..."), this);
    image_button->setObjectName(QStringLiteral("pushButton_image"));
    connect(image_button, &QPushButton::clicked, this, &AutoModeWindow::choose_image);
    auto *image_row = new QHBoxLayout;
    image_row->addWidget(image_edit, 1);
    image_row->addWidget(image_button);

    scheme_combo = new QComboBox(this);
    scheme_combo->setObjectName(QStringLiteral("comboBox_scheme"));

    // The option-bytes editor keeps no words of its own yet: read protection is the one
    // choice besides none.
    options_combo = new QComboBox(this);
    options_combo->setObjectName(QStringLiteral("comboBox_options_after"));
    // The order must match OptionsAfter in the header: settings_from_widgets compares the current
    // index with ReadProtectionLevel1, which is 1. A new choice needs its enum value at the same
    // position.
    options_combo->addItems({QStringLiteral("none"), QStringLiteral("read protection level 1")});
    options_combo->setToolTip(QStringLiteral(
        "Written after a good verify. The option-bytes editor cannot save words yet, so read "
        "protection level 1 is the one choice."));

    skip_unchanged_box = new QCheckBox(QStringLiteral("Skip Unchanged"), this);
    skip_unchanged_box->setObjectName(QStringLiteral("checkBox_skip_unchanged"));

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("Image:"), image_row);
    form->addRow(QStringLiteral("Serial scheme:"), scheme_combo);
    form->addRow(QStringLiteral("Option bytes after verify:"), options_combo);
    form->addRow(QString(), skip_unchanged_box);

    state_label = new QLabel(this);
    state_label->setObjectName(QStringLiteral("label_state"));
    state_label->setAlignment(Qt::AlignCenter);
    state_label->setWordWrap(true);
    state_label->setMinimumHeight(120); // two lines: PASS and REMOVE BOARD
    state_label->setMinimumWidth(480);

    counters_label = new QLabel(this);
    counters_label->setObjectName(QStringLiteral("label_counters"));
    counters_label->setAlignment(Qt::AlignCenter);
    counters_label->setStyleSheet(QStringLiteral("QLabel { font-size: 14pt; }"));

    message_label = new QLabel(this);
    message_label->setObjectName(QStringLiteral("label_message"));
    message_label->setWordWrap(true);

    results_list = new QListWidget(this);
    results_list->setObjectName(QStringLiteral("listWidget_results"));
    results_list->setMinimumHeight(120);

    start_button = new QPushButton(QStringLiteral("Start"), this);
    start_button->setObjectName(QStringLiteral("pushButton_start"));
    start_button->setToolTip(QStringLiteral("Start or stop the run (Space)"));
    // Space belongs to the window, not to whichever button has the focus.
    start_button->setFocusPolicy(Qt::NoFocus);
    connect(start_button, &QPushButton::clicked, this, &AutoModeWindow::start_or_stop);
    // A shortcut covers the whole window by default, whichever child has the focus, except that
    // the image field keeps Space for itself while it is being edited.
    auto *space = new QShortcut(QKeySequence(Qt::Key_Space), this);
    connect(space, &QShortcut::activated, this, &AutoModeWindow::start_or_stop);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(state_label);
    layout->addWidget(counters_label);
    layout->addWidget(message_label);
    layout->addWidget(new QLabel(QStringLiteral("Last boards:"), this));
    // The stretch of 1 gives the spare height to the list when the window grows.
    layout->addWidget(results_list, 1);
    layout->addWidget(start_button);
}

void AutoModeWindow::fill_schemes()
{
    // "none" goes in before the database is asked, so a station without a readable database can
    // still run, only without serial numbers from a scheme.
    scheme_combo->clear();
    scheme_combo->addItem(no_scheme);
    QString error;
    record::Database *db = production->primary(&error);
    // A missing database and a failed query both end as an empty optional, so one test below
    // covers the two; `error` is handed to both calls for the message.
    const auto schemes = db ? db->schemes(&error) : std::nullopt;
    if (!schemes) {
        message_label->setText(QStringLiteral("Serial schemes not available: ") + error);
        return;
    }
    // Schemes follow from index 1 on, which is what the test for an index above 0 in
    // settings_from_widgets relies on.
    for (const record::SerialScheme &scheme : *schemes)
        scheme_combo->addItem(scheme.name);
}

void AutoModeWindow::choose_image()
{
    // An empty path means nothing was chosen, and the field keeps what it had.
    const QString path = file_dialogs::open_image(this);
    if (!path.isEmpty())
        image_edit->setText(path);
}

void AutoModeWindow::start_or_stop()
{
    // Serves both the button and Space. A finished run is kept until the next Start, so a non-null
    // `run` alone does not mean that one is going.
    if (!run || !run->is_running()) {
        start_run();
        return;
    }
    // A first Stop waits for the board in work; a second one while that board still runs
    // is not offered: programming is never cut short from the window.
    // Shown first: while waiting the run ends inside the call, and its end restores Start.
    start_button->setEnabled(false);
    start_button->setText(QStringLiteral("Stopping..."));
    run->stop_between_boards();
}

// Returns false when the user has to correct something or declines the question. `settings` may
// then be half filled, and start_run drops it.
bool AutoModeWindow::settings_from_widgets(AutoRunSettings *settings)
{
    // Surrounding blanks, as pasted paths often have, are ignored. isFile turns down folders and
    // missing files alike.
    const QFileInfo image(image_edit->text().trimmed());
    if (image_edit->text().trimmed().isEmpty() || !image.isFile()) {
        message_boxes::warning(this, QStringLiteral("Choose an image file to program."));
        return false;
    }
    // Made absolute, so that a relative path typed by the user keeps its meaning for the whole
    // run.
    settings->image_path = image.absoluteFilePath();
    settings->program.verify = true;
    settings->program.preverify = skip_unchanged_box->isChecked();
    settings->serial_scheme =
        scheme_combo->currentIndex() > 0 ? scheme_combo->currentText() : QString();
    // For "none" options_after stays empty, and the test below stops there, since an empty
    // function must not be called. Otherwise the function is tried on the reset words and the
    // result decoded, so the question depends on the level that would really be written and not on
    // the box's index: a low byte of 0x00 decodes to level 1 and asks.
    if (options_combo->currentIndex() == ReadProtectionLevel1)
        settings->options_after = with_read_protection;
    // Asked once for the whole run, No by default: protected boards cannot be read afterwards.
    if (settings->options_after &&
        decode_option_bytes(settings->options_after(option_bytes_reset)).rdp_level == 1 &&
        !message_boxes::confirm(this,
                                QStringLiteral("Every board is set to read protection level 1 "
                                               "after its verify: its flash can then no longer "
                                               "be read. Start the run?")))
        return false;
    settings->count = 0;
    settings->poll_ms = 250;
    // Lent, not given: the window keeps ownership, and its destructor deletes the run before the
    // record goes.
    settings->record = production.get();
    settings->front_end = QStringLiteral("window");
    settings->adapter_driver = launch_settings(read_debugger_settings()).driver;
    return true;
}

void AutoModeWindow::start_run()
{
    AutoRunSettings settings;
    // Checked before the old run is deleted, so a refused Start leaves the last run, its state and
    // the list of boards on show.
    if (!settings_from_widgets(&settings))
        return;
    // The window's server, started as Connect starts it, again while no board has come; or
    // the channel to the server elsewhere that Settings names.
    auto start_server = [](Session &s) {
        // Settings are read at each call and not once per run, so a change made meanwhile counts
        // from the next server start. A remote text that cannot be parsed fails the start; it does
        // not fall back to a local server.
        if (const QString remote = read_remote_server_text(); !remote.isEmpty()) {
            const std::optional<RemoteServer> where = parse_remote_server(remote);
            return where && s.open_remote(*where);
        }
        const DebuggerSettings in_force = launch_settings(read_debugger_settings());
        return s.start(openocd_launch::window_launch(app_directory(), in_force, read_probe_serial(),
                                                     tool_files::user_scripts_folder()),
                       window_telnet_port);
    };
    // The previous run goes only now. on_finished is called from that run's own signal, and
    // deleting it there would destroy an object still at work. On the first Start this deletes
    // null, which does nothing.
    delete run;
    run = new AutoRun(session, settings, start_server, this);
    // All connections are made before start(), so that nothing emitted inside it is lost. Slots on
    // one signal run in the order they are connected: the label changes before the log line is
    // written, and a board is logged before it enters the list.
    connect(run, &AutoRun::state_changed, this, &AutoModeWindow::show_state);
    connect(run, &AutoRun::state_changed, this, &AutoModeWindow::log_state);
    connect(run, &AutoRun::board_finished, this, &AutoModeWindow::log_result);
    connect(run, &AutoRun::progress, this, &AutoModeWindow::show_state);
    connect(run, &AutoRun::counters_changed, this, &AutoModeWindow::show_counters);
    connect(run, &AutoRun::board_finished, this, &AutoModeWindow::add_result);
    connect(run, &AutoRun::log_entry, this, &AutoModeWindow::log_entry);
    connect(run, &AutoRun::finished, this, &AutoModeWindow::on_finished);
    results_list->clear();
    message_label->clear();
    show_counters(0, 0, 0);
    // The run works from the settings collected above, so edits made now would not reach it. This
    // and the button's text are set before start(): should the run end inside that call,
    // on_finished has the last word and the inputs are not left locked.
    set_inputs_enabled(false);
    start_button->setText(QStringLiteral("Stop"));
    run->start();
}

void AutoModeWindow::set_inputs_enabled(bool enabled)
{
    // The casts give the list one element type, as the pointers are of different classes. The
    // start button is left out on purpose, since it has to stay usable as Stop.
    for (QWidget *input :
         {static_cast<QWidget *>(image_edit), static_cast<QWidget *>(image_button),
          static_cast<QWidget *>(scheme_combo), static_cast<QWidget *>(options_combo),
          static_cast<QWidget *>(skip_unchanged_box)})
        input->setEnabled(enabled);
}

void AutoModeWindow::show_state()
{
    // No run yet gives READY, a run back in Idle gives STOPPED; the null test must come first.
    if (!run || run->state() == AutoRun::State::Idle) {
        state_label->setText(run ? QStringLiteral("STOPPED") : QStringLiteral("READY"));
        state_label->setStyleSheet(state_style(QStringLiteral("gray")));
        return;
    }
    QString colour = QStringLiteral("black");
    QString text = run->state_text();
    // The result colours the label only in this state; in the others the text stays black, so the
    // last board's green or red does not linger over the next one.
    if (run->state() == AutoRun::State::RemoveBoard) {
        const bool passed = run->last_result().passed;
        colour = passed ? QStringLiteral("green") : QStringLiteral("red");
        text += QStringLiteral("\nREMOVE BOARD");
    }
    state_label->setText(text);
    // The size follows the state text alone, without the added line: 20 characters stay at 28
    // points although the label then holds 33.
    state_label->setStyleSheet(state_style(colour, run->state_text()));
}

void AutoModeWindow::show_counters(int passed, int failed, int total)
{
    counters_label->setText(
        QStringLiteral("Passed: %1    Failed: %2    Total: %3").arg(passed).arg(failed).arg(total));
}

void AutoModeWindow::add_result(const AutoBoardResult &result)
{
    // Board 7, passed, unchanged, with serial A12 after 3420 ms reads "#7  PASS  (unchanged)
    // serial A12  3.4 s". Nothing is escaped here, unlike in the log, because list items show
    // plain text.
    QString text =
        QStringLiteral("#%1  %2")
            .arg(result.number)
            .arg(result.passed ? QStringLiteral("PASS") : QStringLiteral("FAIL: ") + result.reason);
    if (result.skipped)
        text += QStringLiteral("  (unchanged)");
    if (!result.serial_number.isEmpty())
        text += QStringLiteral("  serial ") + result.serial_number;
    // The number is formatted in a string of its own and then appended, so a percent sign in a
    // reason or serial number is not taken for a placeholder.
    text += QStringLiteral("  %1 s").arg(double(result.duration_ms) / 1000.0, 0, 'f', 1);
    if (!result.record_error.isEmpty())
        text += QStringLiteral("  record: ") + result.record_error;
    auto *item = new QListWidgetItem(text);
    item->setForeground(result.passed ? Qt::darkGreen : Qt::red);
    // Newest first; the list owns the item from here on.
    results_list->insertItem(0, item);
    // takeItem hands the item back to the caller, hence the delete. With 51 entries the one at
    // index 50, the oldest, goes.
    while (results_list->count() > shown_results)
        delete results_list->takeItem(results_list->count() - 1);
}

void AutoModeWindow::log_state(AutoRun::State state)
{
    // `run` needs no null test, as this is called only through its own signal. The number comes
    // from last_result(), so it is the board the run holds at that moment.
    const AutoBoardResult &board = run->last_result();
    const QString prefix = QStringLiteral("Board %1: ").arg(board.number);
    switch (state) {
    case AutoRun::State::WaitingForBoard:
        emit log_entry({LogEntry::Plain, QStringLiteral("Automatic mode: waiting for a board")});
        break;
    case AutoRun::State::Programming:
        emit log_entry({LogEntry::Plain, prefix + QStringLiteral("programming")});
        // Boards without a serial number get no line for it. The number is escaped so that
        // characters such as < show as themselves in the log.
        if (!board.serial_number.isEmpty())
            emit log_entry({LogEntry::Plain, prefix + QStringLiteral("serial number ") +
                                                 board.serial_number.toHtmlEscaped()});
        break;
    case AutoRun::State::WritingOptions:
        emit log_entry({LogEntry::Plain, prefix + QStringLiteral("writing option bytes")});
        break;
    case AutoRun::State::RemoveBoard:
        emit log_entry({LogEntry::Plain, prefix + QStringLiteral("remove the board")});
        break;
    // Nothing is written here, because on_finished logs the closing line along with the reason.
    case AutoRun::State::Idle:
        break;
    }
}

void AutoModeWindow::log_result(const AutoBoardResult &result)
{
    const QString seconds = QString::number(double(result.duration_ms) / 1000.0, 'f', 1);
    const QString prefix = QStringLiteral("Board %1: ").arg(result.number);
    // On a pass, arg fills the one placeholder left in the joined text, the prefix having its
    // number already: "Board 7: PASS in 3.4 s". On a failure it is applied to the last piece only,
    // so that a "%1" inside the reason stays as it is.
    if (result.passed)
        emit log_entry({LogEntry::Success,
                        prefix + (result.skipped ? QStringLiteral("PASS, unchanged, in %1 s")
                                                 : QStringLiteral("PASS in %1 s"))
                                     .arg(seconds)});
    else
        emit log_entry({LogEntry::Error, prefix + QStringLiteral("FAIL: ") +
                                             result.reason.toHtmlEscaped() +
                                             QStringLiteral(" (%1 s)").arg(seconds)});
}

void AutoModeWindow::on_finished(AutoRun::Ending ending, const QString &message)
{
    // The server stays up between boards only: a run that has ended ends it too.
    session.disconnect_from_target();
    set_inputs_enabled(true);
    // Undoes what start_or_stop did when the stop was asked for; a run that ended by itself finds
    // the button enabled already.
    start_button->setEnabled(true);
    start_button->setText(QStringLiteral("Start"));
    // Lost and Refused are logged as errors, other endings as a plain stop.
    const bool failed = ending == AutoRun::Ending::Lost || ending == AutoRun::Ending::Refused;
    // A plain stop with nothing to say leaves the label alone; a failed ending replaces its text
    // in any case.
    if (failed || !message.isEmpty())
        message_label->setText(message);
    if (failed)
        emit log_entry(
            {LogEntry::Error, QStringLiteral("Automatic mode ended: ") + message.toHtmlEscaped()});
    else
        emit log_entry({LogEntry::Plain, message.isEmpty()
                                             ? QStringLiteral("Automatic mode stopped")
                                             : QStringLiteral("Automatic mode stopped: ") +
                                                   message.toHtmlEscaped()});
    show_state();
}

void AutoModeWindow::closeEvent(QCloseEvent *event)
{
    // Closing is the hard stop: a board in work is recorded as interrupted, and the station's
    // server is gone once the window is.
    if (run && run->is_running())
        run->stop_now();
    // Comes after the run has been stopped, since the run works on this session. Unlike in the
    // destructor the run's signals are still connected, so its last results reach the log.
    session.end_and_wait();
    event->accept();
}
