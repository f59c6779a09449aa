/*
 * Checks an image against flash without reading it back: the image's ranges are written to
 * temporary files, the core is halted, and one server command a range compares checksums.
 * next_command() and command_done() take turns, and both work out the range at hand from the
 * number of commands sent. A mismatch is noted and the next range follows, while a setup error or
 * a range without a verdict ends the sequence. conclude() builds the result from the stored errors
 * and the number of answers.
 */
#include "core/checksum_compare_operation.h"

#include "core/operation_rules.h"
#include "server/flash_commands.h"

#include <QFile>

using Phase = OperationProgress::Phase;
using operation_rules::ChecksumVerdict;

ChecksumCompareOperation::ChecksumCompareOperation(const FlashImage &image)
{
    for (const ByteRange &range : image.ranges) {
        ranges.append(
            {quint32(range.address), image.bytes.mid(int(range.offset), int(range.size))});
        total += range.size;
    }
}

ChecksumCompareOperation::~ChecksumCompareOperation() = default;

bool ChecksumCompareOperation::write_range_files()
{
    // Kept as a member because the server opens the files later, while the commands run;
    // QTemporaryDir deletes the folder when the operation goes.
    folder = std::make_unique<QTemporaryDir>();
    if (!folder->isValid()) {
        setup_error =
            QStringLiteral("no temporary folder for the ranges: ") + folder->errorString();
        return false;
    }
    for (int i = 0; i < ranges.size(); ++i) {
        QFile file(folder->filePath(QStringLiteral("range-%1.bin").arg(i)));
        if (!file.open(QIODevice::WriteOnly) ||
            file.write(ranges.at(i).bytes) != ranges.at(i).bytes.size()) {
            setup_error =
                QStringLiteral("cannot write %1: %2").arg(file.fileName(), file.errorString());
            return false;
        }
    }
    return true;
}

QString ChecksumCompareOperation::next_command()
{
    if (sent == 0) {
        // An empty command ends the job before the halt; conclude() then finds the empty list or
        // setup_error.
        if (ranges.isEmpty() || !write_range_files())
            return QString();
        ++sent;
        report_progress({Phase::Verify, 0, total, 0});
        return QStringLiteral("halt\r\n");
    }
    // A range that got no answer ends the job: the ones after it would say no more.
    const int range = sent - 1;
    if (range == ranges.size() || !failure.isEmpty() || !setup_error.isEmpty())
        return QString();
    const QString command = flash_commands::checksum_command(
        folder->filePath(QStringLiteral("range-%1.bin").arg(range)), ranges.at(range).address);
    if (command.isEmpty()) {
        setup_error = QStringLiteral("the temporary folder's path cannot be sent to the server");
        return QString();
    }
    ++sent;
    // Marks where this command's reply starts, so that an earlier range's verdict is not read
    // again.
    first_line_of_command = reply_lines().size();
    return command;
}

void ChecksumCompareOperation::command_done()
{
    if (sent < 2)
        return; // the halt
    // The halt and this command are both counted by now: range 0 is answered when sent is 2.
    const int range = sent - 2;
    const QStringList lines = reply_lines().mid(first_line_of_command);
    switch (operation_rules::checksum_verdict(lines)) {
    case ChecksumVerdict::Mismatch:
        mismatched.append(range);
        break;
    case ChecksumVerdict::Match:
        break;
    case ChecksumVerdict::Unknown:
        failure = operation_rules::failure_reason(lines);
        if (failure.isEmpty())
            failure = QStringLiteral("the server gave no checksum for the range at 0x%1")
                          .arg(ranges.at(range).address, 8, 16, QLatin1Char('0'));
        // Leaves answered short of the number of ranges, so all_match() stays false.
        return;
    }
    ++answered;
    checked += ranges.at(range).bytes.size();
    report_progress({Phase::Verify, checked, total, checked});
}

OperationResult ChecksumCompareOperation::conclude()
{
    if (ranges.isEmpty())
        return OperationResult::failed(QStringLiteral("the image has no bytes to compare"));
    if (!setup_error.isEmpty())
        return OperationResult::failed(setup_error);
    if (!failure.isEmpty())
        return OperationResult::failed(failure);
    if (answered != ranges.size())
        return OperationResult::failed(
            QStringLiteral("the server answered %1 of %2 ranges").arg(answered).arg(ranges.size()));
    return OperationResult::succeeded();
}
