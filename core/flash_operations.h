#pragma once

#include "chip/memory_map.h"
#include "core/operation.h"
#include "server/flash_commands.h"

#include <memory>
#include <optional>

// Turns the flash driver's progress lines into progress events: sectors erased, pages
// written and the bytes behind them, summed over every run the driver reports.
class FlashProgress {
public:
    // The totals of all the runs to come, when they are known before the first: each phase
    // then counts up to them over its runs, rather than to what the runs so far announced.
    void plan(qint64 sectors, qint64 pages);
    // The event `event` gives rise to, if any.
    std::optional<OperationProgress> take(const ChannelEvent &event);
    qint64 written_bytes() const { return write_bytes; }

private:
    bool planned = false;
    qint64 erase_done = 0;
    qint64 erase_total = 0;
    qint64 erase_run_end = 0; // erase_done once the run in progress is over
    qint64 write_done = 0;
    qint64 write_total = 0;
    qint64 write_run_end = 0;
    qint64 write_bytes = 0;
    // The run being written: bytes before it, its own length and where in its first page it
    // starts.
    qint64 run_base = 0;
    qint64 run_bytes = 0;
    qint64 run_page_offset = 0;
};

class SectorWiseProgram;

// Program: erases what the image needs, writes it, verifies it and resets the core, as the
// server's `program` does. With options.preverify (Skip Unchanged) the chip's checksums decide
// which flash sectors differ, and only those are erased and written (SectorWiseProgram); where
// they cannot decide, the server's `program` writes the whole image. When the chip already
// holds the image nothing is written, and the operation succeeds with skipped() true.
class ProgramOperation : public Operation {
    Q_OBJECT
public:
    explicit ProgramOperation(const QString &image_path,
                              const flash_commands::ProgramOptions &options = {});
    ~ProgramOperation() override;
    QString name() const override { return QStringLiteral("program"); }
    QString next_command() override;
    void take_event(const ChannelEvent &event) override;
    void command_done() override;
    OperationResult conclude() override;

    // Once finished with success: true when the chip already held the image and nothing
    // was erased or written.
    bool skipped() const { return nothing_written; }

    // How many flash sectors the image touches and how many of them were written.
    struct SectorCount {
        int written = 0;
        int total = 0;
        int skipped() const { return total - written; }
        // "programmed 3 of 20 sectors"; "skipped" when none was written.
        QString text() const;
    };
    // Once finished with success, when the sectors were decided one by one (Skip Unchanged);
    // nothing when the server's program wrote the whole image.
    std::optional<SectorCount> sectors() const { return sector_count; }

signals:
    // Skip Unchanged has decided what to do: the bytes of the sectors it erases and the bytes
    // it writes, before the first is erased.
    void planned(qint64 erase_bytes, qint64 write_bytes);

protected:
    qint64 command_link_bytes() const override;
    bool logs_reply() const override;

private:
    bool by_sector() const;

    QString path;
    flash_commands::ProgramOptions options;
    std::unique_ptr<SectorWiseProgram> sector_wise;
    bool sent = false;
    bool compared = false; // a failed verify was followed by a byte-wise compare
    bool nothing_written = false;
    std::optional<SectorCount> sector_count;
    FlashProgress flash;
};

// Verify: halts the core and compares the flash with the image. When they differ, a second,
// byte-wise compare finds the first differing address for the result.
class VerifyOperation : public Operation {
    Q_OBJECT
public:
    explicit VerifyOperation(const QString &image_path,
                             std::optional<quint32> address = std::nullopt);
    QString name() const override { return QStringLiteral("verify"); }
    QString next_command() override;
    void take_event(const ChannelEvent &event) override;
    void command_done() override;
    OperationResult conclude() override;

protected:
    qint64 command_link_bytes() const override;

private:
    QString path;
    std::optional<quint32> address;
    int sent = 0;
    int verify_lines = -1; // reply lines up to the end of the flash verify
};

// Erase Chip: every sector of bank 0.
class EraseChipOperation : public Operation {
    Q_OBJECT
public:
    using Operation::Operation;
    QString name() const override { return QStringLiteral("erase"); }
    QString next_command() override;
    void take_event(const ChannelEvent &event) override;
    OperationResult conclude() override;

protected:
    qint64 command_link_bytes() const override;

private:
    bool sent = false;
    FlashProgress flash;
};
