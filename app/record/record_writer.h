#pragma once

#include "core/recorded_run.h"

#include <QObject>
#include <QThread>

#include <functional>
#include <memory>

namespace record {
class ProductionRecord;
struct Config;
} // namespace record

// Writes the window's record entries on a thread of its own, with a record and database
// connections of that thread's own, one entry after another in the order given: the window
// stays responsive while a database keeps an entry waiting. Each entry's outcome comes back on
// the window's thread.
class RecordWriter : public QObject {
    Q_OBJECT

public:
    RecordWriter(const record::Config &config, QObject *parent);
    // Writes every entry given before it ends.
    ~RecordWriter() override;

    using Done = std::function<void(const RecordedRun::Written &)>;
    void write(const RecordedRun::Subject &subject, const RecordedRun::Ending &ending,
               const QString &probe_serial, qint64 duration_ms, Done done);

private:
    QThread thread;
    QObject *worker;                                      // lives on `thread`
    std::unique_ptr<record::ProductionRecord> production; // used on `thread` only
};
