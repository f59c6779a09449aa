#pragma once

#include "core/operation.h"

#include <QByteArray>
#include <QVector>

// Reads several blocks of target memory, one memory-display command each, as one job with
// one progress count over all of them.
class ReadRangesOperation : public Operation {
    Q_OBJECT
public:
    struct Range {
        quint32 address;
        quint32 size;
    };
    explicit ReadRangesOperation(QVector<Range> ranges);
    QString name() const override { return QStringLiteral("read"); }
    QString next_command() override;
    void take_event(const ChannelEvent &event) override;
    void command_done() override;
    OperationResult conclude() override;

    // The bytes of every range, one range after another in the order given.
    const QByteArray &bytes() const { return data; }
    // Lines in which the server refused a read.
    const QStringList &failures() const { return refusals; }

protected:
    qint64 command_link_bytes() const override;
    const QVector<Range> &read_ranges() const { return ranges; }

private:
    QVector<Range> ranges;
    qint64 total = 0;
    int sent = 0;
    qint64 expected = 0; // bytes the answered commands should have brought
    QByteArray data;
    QStringList refusals;
};

// Reads one block of target memory: a read of one range.
class ReadMemoryOperation : public ReadRangesOperation {
public:
    ReadMemoryOperation(quint32 address, quint32 size) : ReadRangesOperation({Range{address, size}})
    {
    }
    quint32 address() const { return read_ranges().first().address; }
};

// Writes bytes to target memory, one byte-write command each.
class WriteMemoryOperation : public Operation {
    Q_OBJECT
public:
    struct ByteWrite {
        quint32 address;
        quint8 value;
    };
    // With `stop_at_failure`, no byte is tried after one was refused.
    explicit WriteMemoryOperation(QVector<ByteWrite> writes, bool stop_at_failure = false);
    QString name() const override { return QStringLiteral("write"); }
    QString next_command() override;
    void take_event(const ChannelEvent &event) override;
    void command_done() override;
    OperationResult conclude() override;

    // Addresses the target refused, in the order the refusals came.
    const QVector<quint32> &failed_addresses() const { return refused; }

private:
    QVector<ByteWrite> writes;
    bool stop_at_failure;
    int sent = 0;
    int done = 0;
    QStringList refusals;
    QVector<quint32> refused;
};
