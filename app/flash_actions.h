#pragma once

#include "app/record/production_panel.h"
#include "server/flash_commands.h"
#include "server/log_entry.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QVector>

#include <memory>

QT_BEGIN_NAMESPACE
class QAction;
class QWidget;
QT_END_NAMESPACE

class FlashProgressView;
struct FlashImage;
class Operation;
class ProgramOperation;
class ProgressPopup;
class TargetConnection;
struct OperationResult;

// The window's actions on the chip's flash: Program, Verify (by checksums or by reading back),
// Erase Chip, Compare with Device and Skip Unchanged, each recorded in the production record,
// with the flash phases' pop-ups and the green result lines.
class FlashActions : public QObject {
    Q_OBJECT

public:
    // Target > Skip Unchanged is `skip_unchanged`, checked as the settings keep it; `window`
    // carries the boxes.
    FlashActions(TargetConnection &connection, ProductionPanel &production, ProgressPopup &popup,
                 QAction *skip_unchanged, QWidget *window);
    ~FlashActions() override;

    // Each checks what the user asked first, in a box: a connection, an image to use.
    void program(const QString &image_path);
    void verify(const QString &image_path);
    // Verify by Reading Back: every byte of the image read from the chip and compared.
    void verify_by_reading_back(const QString &image_path);
    void erase();
    // Compare with Device of `image`, read from the file at `image_path`: the chip's checksums
    // first, and only when they do not all match the image's ranges read and compared.
    void compare(const FlashImage &image, const QString &image_path);
    // Target > Skip Unchanged as the user set it, kept in the settings.
    void set_skip_unchanged(bool checked);

    // Runs `operation` with the flash phases' pop-ups, its replies in the log.
    void run(Operation *operation);
    // As run, with the record written before the operation's reply reaches the log.
    void run_recorded(Operation *operation, const ProductionPanel::Run &run,
                      ProductionPanel::Then then = {});

signals:
    void logged(const LogEntry &entry);
    // Erase Chip succeeded: what was read of the flash is no longer there.
    void flash_erased();
    // Compare with Device read the chip at `image`'s ranges: `device` the bytes there,
    // `differing` the addresses whose bytes are not the image's.
    void compared(const FlashImage &image, const QString &image_path, const QByteArray &device,
                  const QVector<quint64> &differing);

private:
    // How a Program went, for its result line: the image's bytes (0 when they cannot be
    // read), the bytes the flash driver reported writing, whether Skip Unchanged found the
    // image already there, and the sectors it wrote of those the image touches.
    struct ProgramDone {
        qint64 bytes = 0;
        qint64 written = 0;
        bool skipped = false;
        QString sectors;
        QElapsedTimer clock;
    };
    bool refuse_unconnected();
    void run_program(ProgramOperation *program, const ProductionPanel::Run &run);
    // One green line once Program succeeded: what was written and how long it took, or that
    // nothing had to be.
    void show_program_result(const ProgramDone &done, const OperationResult &result);
    // Reads the image's ranges and marks the bytes that differ: when the chip's checksums
    // did not all match, or could not be computed.
    void compare_by_reading(const FlashImage &image, const QString &image_path);
    void show_comparison(const FlashImage &image, const QString &image_path,
                         const QByteArray &device, const OperationResult &result);

    TargetConnection &connection;
    ProductionPanel &production;
    ProgressPopup &popup;
    QAction *skip_unchanged;
    QWidget *window;
    std::unique_ptr<FlashProgressView> flash_progress;
    // Compare with Device reads the chip and decides here: recorded with this clock.
    QElapsedTimer compare_clock;
};
