/*
 * Writes entries one at a time on a worker thread and reports each outcome back. Calls are queued
 * to `worker`, whose thread runs them in order, and outcomes are queued to the thread this object
 * lives on.
 */
#include "app/record/record_writer.h"

#include "record/production_record.h"

RecordWriter::RecordWriter(const record::Config &config, QObject *parent)
    : QObject(parent), worker(new QObject),
      production(std::make_unique<record::ProductionRecord>(config))
{
    thread.setObjectName(QStringLiteral("record writer"));
    worker->moveToThread(&thread);
    thread.start();
}

RecordWriter::~RecordWriter()
{
    // After the entries given, the record's connections close on the thread that opened them.
    QMetaObject::invokeMethod(
        worker,
        [this] {
            production.reset();
            thread.quit();
        },
        Qt::QueuedConnection);
    // Blocks until the queued entries and the close are done; `worker` can then be deleted here
    // because its thread has ended.
    thread.wait();
    delete worker;
}

void RecordWriter::write(const RecordedRun::Subject &subject, const RecordedRun::Ending &ending,
                         const QString &probe_serial, qint64 duration_ms, Done done)
{
    record::ProductionRecord *record = production.get();
    QMetaObject::invokeMethod(
        worker,
        [this, record, subject, ending, probe_serial, duration_ms, done] {
            const RecordedRun::Written written =
                RecordedRun::write(*record, subject, ending, probe_serial, duration_ms);
            // With `this` as the receiver, an outcome still queued when the writer is destroyed is
            // dropped and its `done` does not run.
            QMetaObject::invokeMethod(
                this, [done, written] { done(written); }, Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}
