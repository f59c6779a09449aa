/*
 * Builds one production record entry for an operation on a device. start() sets the clock going,
 * an Ending puts the outcome into the record's terms, and finish() passes both to the static
 * write(), which fills the entry and appends it. Callers that keep their own time use write()
 * directly.
 */
#include "core/recorded_run.h"

RecordedRun::Ending RecordedRun::Ending::of(const OperationResult &result, bool skipped)
{
    switch (result.outcome) {
    case OperationResult::Outcome::Succeeded:
        return succeeded(skipped);
    case OperationResult::Outcome::ConnectionLost:
        return connection_lost(result.message);
    case OperationResult::Outcome::Failed:
        break;
    }
    // Failed leaves the switch by its break, so an outcome that is neither a success nor a lost
    // connection is recorded as a failure.
    return failed(result.message);
}

RecordedRun::Ending RecordedRun::Ending::succeeded(bool skipped)
{
    return {skipped ? record::Result::Skipped : record::Result::Succeeded, QString(), std::nullopt};
}

RecordedRun::Ending RecordedRun::Ending::failed(const QString &failure)
{
    return {record::Result::Failed, failure, std::nullopt};
}

RecordedRun::Ending RecordedRun::Ending::connection_lost(const QString &failure)
{
    return {record::Result::ConnectionLost, failure, std::nullopt};
}

RecordedRun::Ending RecordedRun::Ending::interrupted()
{
    return {record::Result::Interrupted, QStringLiteral("interrupted"), std::nullopt};
}

RecordedRun::RecordedRun(record::ProductionRecord *record, Subject subject)
    : production(record), what(std::move(subject))
{
}

void RecordedRun::start()
{
    clock.start();
}

std::optional<RecordedRun::Written> RecordedRun::finish(const Ending &ending,
                                                        const QString &probe_serial)
{
    if (!production || !started() || finished)
        return std::nullopt;
    // Set before the write, so a second call adds no entry even when the record could not store
    // the first.
    finished = true;
    // The elapsed time is taken before write() runs, so the time spent on the image's checksum is
    // not part of the recorded duration.
    return write(*production, what, ending, probe_serial, clock.elapsed());
}

RecordedRun::Written RecordedRun::write(record::ProductionRecord &production,
                                        const Subject &subject, const Ending &ending,
                                        const QString &probe_serial, qint64 duration_ms)
{
    record::Entry entry = record::new_entry();
    entry.front_end = subject.front_end;
    entry.operation = subject.operation;
    entry.adapter_driver = subject.adapter_driver;
    entry.probe_serial = probe_serial;
    if (!subject.image_path.isEmpty()) {
        entry.image_path = subject.image_path;
        // An image file that cannot be read does not stop the entry: it keeps the path, with a
        // size of 0.
        if (!record::file_crc32(subject.image_path, &entry.image_size, &entry.image_crc32))
            entry.image_size = 0;
    }
    entry.serial_number = subject.serial_number;
    entry.result = ending.result;
    entry.duration_ms = duration_ms;
    entry.failure = ending.failure;
    // Without a count the entry's sector fields stay as new_entry() made them.
    if (ending.sectors) {
        entry.sectors_written = ending.sectors->written;
        entry.sectors_skipped = ending.sectors->skipped();
    }
    const record::ProductionRecord::Written written = production.append(entry);
    return {written.kind, written.message, entry.id};
}
