/*
 * Reads or writes the option-byte words with a single command per operation. take_event hands
 * every event to the base class, which keeps the plain reply lines, and takes the answer itself
 * from the events of the matching options kind. conclude goes by that answer first and turns to
 * the kept lines only when it is lacking.
 */
#include "core/option_byte_operations.h"

#include "core/operation_rules.h"

QString ReadOptionBytesOperation::next_command()
{
    if (sent)
        return QString();
    sent = true;
    return options_read_command;
}

void ReadOptionBytesOperation::take_event(const ChannelEvent &event)
{
    Operation::take_event(event);
    // Only the first options reply is taken; a later one cannot replace the text or the words read
    // from it.
    if (event.kind != ChannelEvent::OptionsRead || replied)
        return;
    replied = true;
    text = event.text;
    read = parse_options_read_reply(text);
}

OperationResult ReadOptionBytesOperation::conclude()
{
    if (read)
        return OperationResult::succeeded();
    // A reply came but could not be parsed, so the message quotes it.
    if (replied)
        return OperationResult::failed(QStringLiteral("unreadable option bytes: ") +
                                       text.trimmed());
    const QString reason = operation_rules::failure_reason(reply_lines());
    return OperationResult::failed(reason.isEmpty() ? QStringLiteral("no option bytes in the reply")
                                                    : reason);
}

WriteOptionBytesOperation::WriteOptionBytesOperation(const OptionBytes &option_words)
    : words(option_words)
{
}

QString WriteOptionBytesOperation::next_command()
{
    if (sent)
        return QString();
    sent = true;
    return options_write_command(words);
}

void WriteOptionBytesOperation::take_event(const ChannelEvent &event)
{
    Operation::take_event(event);
    if (event.kind != ChannelEvent::OptionsWrite)
        return;
    switch (operation_rules::options_write_verdict(event.text)) {
    case operation_rules::OptionsWriteVerdict::Ok:
        // conclude tests `ok` before `error`, so an ok verdict outweighs an error from another
        // event, whichever came first.
        ok = true;
        break;
    case operation_rules::OptionsWriteVerdict::Error:
        error = event.text;
        break;
    case operation_rules::OptionsWriteVerdict::None:
        break;
    }
}

OperationResult WriteOptionBytesOperation::conclude()
{
    if (ok)
        return OperationResult::succeeded();
    if (!error.isEmpty())
        return OperationResult::failed(error);
    // failure_reason may return an empty text; the fixed wording then keeps the message from being
    // blank.
    const QString reason = operation_rules::failure_reason(reply_lines());
    return OperationResult::failed(reason.isEmpty() ? QStringLiteral("no verdict on the write")
                                                    : reason);
}
