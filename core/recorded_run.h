#pragma once

#include "core/flash_operations.h"
#include "core/operation.h"
#include "record/production_record.h"

#include <QElapsedTimer>
#include <QString>

#include <optional>

// One operation on a device as the production record keeps it, for the window, qzvade and
// automatic mode alike: what was done, with which image and serial number, timed from the
// moment the device is reached for, how it ended (a Program that found the image already
// there is skipped) with the failure text the core made for it, and one entry written before
// the result is shown.
//
// A run that never started reached no device: a refusal (a usage error, an unknown scheme,
// no serial number to be had) is no device's entry and writes nothing.
class RecordedRun {
public:
    struct Subject {
        QString front_end; // "window", "qzvade"
        QString operation; // "program", "verify", "erase", "compare", "options"
        QString adapter_driver;
        QString image_path;    // the user's file; empty when the operation uses none
        QString serial_number; // written into the device; empty when none
    };

    // How the run ended, as the record says it.
    struct Ending {
        record::Result result = record::Result::Failed;
        QString failure; // empty when it succeeded
        // What a Program with Skip Unchanged wrote: nothing when the sectors were not counted.
        std::optional<ProgramOperation::SectorCount> sectors;

        // The same ending with the sectors a Program with Skip Unchanged counted.
        Ending counting(const std::optional<ProgramOperation::SectorCount> &counted) const
        {
            Ending ending = *this;
            ending.sectors = counted;
            return ending;
        }

        // An operation's result: its outcome, and its message as the core said it, never
        // prefixed again. `skipped`: a success that wrote nothing.
        static Ending of(const OperationResult &result, bool skipped = false);
        static Ending succeeded(bool skipped = false);
        static Ending failed(const QString &failure);
        static Ending connection_lost(const QString &failure);
        static Ending interrupted();
    };

    // Where the entry went: the record's own verdict, and the entry's id.
    struct Written {
        record::ProductionRecord::Written::Kind kind = record::ProductionRecord::Written::Stored;
        QString message; // kept locally or not written: what to show in red
        QString id;
        bool stored() const { return kind == record::ProductionRecord::Written::Stored; }
        bool lost() const { return kind == record::ProductionRecord::Written::NotWritten; }
    };

    // `production` may be null: the run is timed and told, not recorded.
    RecordedRun(record::ProductionRecord *production, Subject subject);

    // The device is reached for: the clock starts, and from here on the run has an entry.
    void start();
    bool started() const { return clock.isValid(); }
    qint64 elapsed_ms() const { return started() ? clock.elapsed() : 0; }

    Subject &subject() { return what; }
    const Subject &subject() const { return what; }

    // Writes the run's one entry, timed from start(); nothing when it never started, has no
    // record, or has been finished before.
    std::optional<Written> finish(const Ending &ending, const QString &probe_serial);

    // The entry of a run timed by its front end.
    static Written write(record::ProductionRecord &production, const Subject &subject,
                         const Ending &ending, const QString &probe_serial, qint64 duration_ms);

private:
    record::ProductionRecord *production;
    Subject what;
    QElapsedTimer clock;
    bool finished = false;
};
