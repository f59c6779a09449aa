#pragma once

#include "core/changed_sectors.h"
#include "core/flash_operations.h"
#include "core/operation.h"
#include "server/flash_commands.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <optional>

// Program with Skip Unchanged, by flash sector. The image is never read back to decide: the
// chip computes the checksum of each extent of the image's sectors (as a full Program leaves
// them: the image's bytes, 0xFF around them), then of the parts of those that differ, down to
// single sectors. Only the sectors that differ are erased and written, then verified by their
// checksums, and the core is let run. The chip ends as a full Program would leave it: the
// sectors the image touches hold what a full Program writes, the others keep their contents.
//
// Everything goes through the server's own commands (reset init, verify_image_checksum,
// flash erase_sector, flash write_image, verify_image, the option bytes' read), on raw
// binary files of its own in a private temporary folder. Where it cannot decide (the image
// does not read, a checksum the chip cannot give under read protection, a write-protected
// sector among those that differ, option bytes that do not read) it hands over to the
// server's full `program` before anything is written, whose outcome and message are then
// Program's as without Skip Unchanged.
class SectorWiseProgram {
public:
    enum class State { Working, Done, Failed, HandOver };

    struct Listener {
        std::function<void(const OperationProgress &)> progress;
        // The sectors to erase and the bytes to write are known, before the first is erased.
        std::function<void(qint64 erase_bytes, qint64 write_bytes)> planned;
    };

    SectorWiseProgram(const QString &image_path, const flash_commands::ProgramOptions &options,
                      Listener listener);
    ~SectorWiseProgram();

    // The next command; empty once done, failed or handed over.
    QString next_command();
    // A thing the server said while the command in flight ran.
    void take_event(const ChannelEvent &event);
    // The prompt after the command in flight came.
    void command_done();

    State state() const { return current; }
    bool working() const { return current == State::Working; }
    // Why it failed (Failed); the server's words where it gave some.
    const QString &failure() const { return why; }

    // Whether the command in flight is one whose reply only this program needs (the checksums
    // it decides by, the option bytes): the log and the reasons of a failure leave it out.
    bool command_is_quiet() const;
    // Bytes the command in flight moves over the link.
    qint64 command_link_bytes() const;

    // The sectors the image touches, and those that differed and were written (Done).
    int sectors_total() const { return image ? image->sectors().size() : 0; }
    int sectors_written() const { return changed.size(); }

private:
    // The stage of the command in flight, or of the next one.
    enum class Stage { Prepare, Reset, Search, Options, Erase, Write, Verify, Compare, Run };

    bool prepare();
    // The command of the stage, moving on to the next stage when this one has none left.
    QString command_of_stage();
    QString finish(State state, const QString &reason = QString());

    void searched();
    void options_read();
    void plan();
    void erased();
    void written();
    void verified();
    void report_search();
    // The raw binary file `name` with `bytes` in the private folder; empty when it cannot be
    // written.
    QString file_with(const QString &name, const QByteArray &bytes);

    QString path;
    flash_commands::ProgramOptions options;
    Listener listener;
    State current = State::Working;
    Stage stage = Stage::Prepare;
    QString why;

    std::optional<changed_sectors::SectorImage> image;
    std::optional<changed_sectors::ChangedSectorSearch> search;
    std::unique_ptr<QTemporaryDir> folder;
    QVector<changed_sectors::SectorSpan> changed_runs;
    QVector<int> changed;
    QVector<changed_sectors::SectorImage::Piece> pieces; // one a changed run
    QVector<QString> piece_files;
    int run_index = 0;     // the changed run the erase, write or verify in flight is for
    qint64 link_bytes = 0; // of the command in flight
    qint64 verify_total = 0;
    qint64 verify_done = 0;
    QStringList lines;     // the reply to the command in flight
    QString options_reply; // the option bytes' reply, its keyword removed
    FlashProgress flash;
};
