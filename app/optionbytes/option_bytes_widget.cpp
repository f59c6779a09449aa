/*
 * Takes the option bytes from the words read to the words written. Loading decodes them into the
 * form; Apply reads the form back, asks about read protection where needed, encodes the fields and
 * gives them to the writer, whose operation reports its end to show_write_result. Words have to be
 * loaded before unreadable ones are reported, since loading sets the protection level that the
 * report may clear.
 */
#include "app/optionbytes/option_bytes_widget.h"

#include "app/message_boxes.h"
#include "app/optionbytes/option_byte_widgets.h"
#include "app/optionbytes/option_texts.h"
#include "app/window_placement.h"
#include "core/option_byte_operations.h"
#include "ui_optionbyteswidget.h"

#include <QPointer>
#include <QTranslator>

OptionBytesWidget::OptionBytesWidget(QWidget *parent)
    : QWidget(parent), ui(new Ui::OptionBytesWidget)
{
    // Creates the combo boxes that the next call looks up by name, so it has to come first.
    ui->setupUi(this);
    // The item texts in the language chosen in Settings, read afresh for every editor.
    fill_option_byte_combos(this, option_texts_translator(read_option_texts()).get());
    size_and_centre(this, parent);
}

OptionBytesWidget::~OptionBytesWidget()
{
    delete ui;
}

void OptionBytesWidget::load_option_words(const OptionBytes &words)
{
    option_words = words;
    // Kept apart from `option_words`, which Reset overwrites: the question before a write compares
    // with the chip, not with the form.
    chip_rdp_level = decode_option_bytes(words).rdp_level;
    load_fields();
}

void OptionBytesWidget::report_unreadable_words(const QStringList &names)
{
    if (names.contains(QStringLiteral("FLASH_OPTR")))
        chip_rdp_level.reset();
    const OptionBytes reset = option_bytes_reset;
    // In the order of option_word_names(), as one index serves both: a name found at index 1 is
    // logged with the SDKR reset word.
    const quint32 reset_words[] = {reset.optr, reset.sdkr, reset.wrpr};
    for (const QString &name : names) {
        const int index = option_word_names().indexOf(name);
        if (index < 0)
            continue;
        emit logged({LogEntry::Error,
                     QStringLiteral("%1 unreadable in the chip's reply: its reset word %2 is shown")
                         .arg(name, option_word_text(reset_words[index]))});
    }
}

bool OptionBytesWidget::protection_change_confirmed(int written_level)
{
    const QString question = protection_question(written_level, chip_rdp_level);
    if (question.isEmpty())
        return true;
    // The question runs its own event loop, in which the editor can be deleted. `alive` is tested
    // after the answer and then gives false, so that Apply returns without touching a member.
    const QPointer<OptionBytesWidget> alive(this);
    return message_boxes::confirm(this, question) && alive;
}

void OptionBytesWidget::load_fields()
{
    show_option_byte_fields(this, decode_option_bytes(option_words));
}

void OptionBytesWidget::on_pushButton_Apply_clicked(bool)
{
    // Taken before the question, so that what is written is what the form showed when Apply was
    // pressed.
    const OptionByteFields fields = take_option_byte_fields(this);
    if (!protection_change_confirmed(fields.rdp_level))
        return;
    // The server may have ended while the editor (or its question) was open: there is
    // nothing to write to.
    WriteOptionBytesOperation *write =
        write_words ? write_words(encode_option_bytes(fields)) : nullptr;
    if (!write) {
        message_boxes::warning(this, QStringLiteral("Please connect to device"));
        return;
    }
    connect(write, &Operation::finished, this, &OptionBytesWidget::show_write_result);
    // Off until the result arrives, so that a second click cannot start another write meanwhile.
    ui->pushButton_Apply->setEnabled(false);
}

void OptionBytesWidget::on_pushButton_Cancel_clicked(bool)
{
    close();
}

void OptionBytesWidget::on_pushButton_Reset_clicked(bool)
{
    // Changes the form alone; the chip keeps its words until Apply.
    option_words = option_bytes_reset;
    load_fields();
}

void OptionBytesWidget::show_write_result(const OperationResult &result)
{
    // Closed but not yet deleted: a verdict now would pop up over the main window alone.
    if (!isVisible())
        return;
    // After an error the editor stays open with its fields as they were, ready for another Apply.
    ui->pushButton_Apply->setEnabled(true);
    if (result.outcome == OperationResult::Outcome::Succeeded) {
        message_boxes::info(this, QStringLiteral("Write Option Bytes OK."));
        close();
    } else {
        message_boxes::info(this, QStringLiteral("Write Option Bytes ERROR."));
    }
}
