#pragma once

#include "cli/command_line.h"
#include "cli/running_command.h"
#include "core/auto_run.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QObject>
#include <QTextStream>
#include <QTimer>

#include <memory>
#include <optional>
#include <vector>

namespace record {
class ProductionRecord;
}

// `--options-after FILE`: FIELD=VALUE lines as `qzvade options` prints them (and `--set`
// takes). The three words FLASH_OPTR, FLASH_SDKR and FLASH_WRPR, when all are given, are
// written as they stand; field lines (RDP=1, WRP=0-3, ...) change those words, or the words
// the chip holds when the file gives none. Blank lines and lines starting with # are skipped.
struct OptionsAfter {
    std::optional<OptionBytes> words;
    QStringList settings;

    // The words to write on a chip that holds `chip`.
    OptionBytes apply(const OptionBytes &chip) const;
    // Whether writing them raises read protection on a chip with factory words.
    bool raises_protection() const;
};
std::optional<OptionsAfter> read_options_after(const QString &path, QString *error);

// `qzvade auto`: one automatic loop per probe (one, or a gang with --serial / --all-probes),
// each with its own server on its own port. A live line per probe on a terminal, else log
// lines; a line per board; totals at the end. A first SIGINT stops each loop between boards,
// a second one at once.
class AutoCommand : public RunningCommand {
    Q_OBJECT

public:
    AutoCommand(const cli::Invocation &invocation, QTextStream &out, QTextStream &err,
                bool terminal);
    ~AutoCommand() override;

    void start() override;
    void interrupt() override;

private:
    struct Loop;

    bool prepare(QString *refusal, int *code);
    void loop_finished(Loop &loop, AutoRun::Ending ending, const QString &message);
    void show();
    QString status_line(const Loop &loop) const;
    void print_totals();
    void refuse(int code, const QString &message);
    void print_json(int exit_code);

    cli::Invocation invocation;
    QTextStream &out;
    QTextStream &err;
    bool live_lines;
    std::unique_ptr<record::ProductionRecord> production;
    std::optional<OptionsAfter> options_after;
    std::vector<std::unique_ptr<Loop>> loops;
    QTimer redraw;
    int lines_drawn = 0;
    int running = 0;
    int interrupts = 0;
    QJsonArray boards; // --json: every board's result, in the order they ended
};
