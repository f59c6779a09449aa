#pragma once

#include "chip/memory_map.h"
#include "core/operation.h"
#include "server/flash_commands.h"

#include <optional>

// Turns the flash driver's progress lines into progress events: sectors erased, pages
// written and the bytes behind them, summed over every run the driver reports.
class FlashProgress {
public:
    // The event `event` gives rise to, if any.
    std::optional<OperationProgress> take(const ChannelEvent &event);
    qint64 written_bytes() const { return write_bytes; }

private:
    qint64 erase_done = 0;
    qint64 erase_total = 0;
    qint64 write_done = 0;
    qint64 write_total = 0;
    qint64 write_bytes = 0;
    // The run being written: bytes before it, its own length and where in its first page it
    // starts.
    qint64 run_base = 0;
    qint64 run_bytes = 0;
    qint64 run_page_offset = 0;
};

// Program: erases what the image needs, writes it, verifies it and resets the core, as the
// server's `program` does. With options.preverify (Skip Unchanged) the server first verifies
// the chip against the image; when it already holds the image nothing is written, and the
// operation succeeds with skipped() true.
class ProgramOperation : public Operation {
    Q_OBJECT
public:
    explicit ProgramOperation(const QString &image_path,
                              const flash_commands::ProgramOptions &options = {});
    QString name() const override { return QStringLiteral("program"); }
    QString next_command() override;
    void take_event(const ChannelEvent &event) override;
    OperationResult conclude() override;

    // Once finished with success: true when the chip already held the image and nothing
    // was erased or written.
    bool skipped() const { return nothing_written; }

protected:
    qint64 command_link_bytes() const override;

private:
    QString path;
    flash_commands::ProgramOptions options;
    bool sent = false;
    bool compared = false; // a failed verify was followed by a byte-wise compare
    bool nothing_written = false;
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
