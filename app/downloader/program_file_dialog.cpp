#include "app/downloader/program_file_dialog.h"

#include <QFileDialog>

namespace program_file_dialog {

namespace {
Responder &current_responder()
{
    static Responder responder;
    return responder;
}
} // namespace

Responder set_responder(Responder responder)
{
    Responder previous = std::move(current_responder());
    current_responder() = std::move(responder);
    return previous;
}

QString choose(QWidget *parent)
{
    if (current_responder())
        return current_responder()(parent);
    QFileDialog dialog(parent);
    dialog.setNameFilter(QStringLiteral("Binary files(*.bin)"));
    dialog.setViewMode(QFileDialog::Detail);
    dialog.setFileMode(QFileDialog::ExistingFile);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().first();
}

} // namespace program_file_dialog
