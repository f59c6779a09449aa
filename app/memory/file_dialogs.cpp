#include "app/memory/file_dialogs.h"

#include <QFileDialog>
#include <QFileInfo>

namespace file_dialogs {
namespace {

Responder &current_responder()
{
    static Responder responder;
    return responder;
}

const QString image_folder = QStringLiteral("D:/Work/KeilDev/openocd-test");

} // namespace

Responder set_responder(Responder responder)
{
    Responder previous = current_responder();
    current_responder() = std::move(responder);
    return previous;
}

QString open_image(QWidget *parent)
{
    const Request request{
        Kind::OpenImage, QString(), image_folder,
        QStringLiteral("Binary files(*.elf *.axf *.bin *.hex *.s19 *.srec *.mot);;"
                       "All files (*)"),
        parent};
    if (current_responder())
        return current_responder()(request);
    QFileDialog dialog(parent);
    dialog.setNameFilters(request.filter.split(QStringLiteral(";;")));
    dialog.setViewMode(QFileDialog::Detail);
    dialog.setFileMode(QFileDialog::ExistingFile);
    // The image folder of the development machine; where it is missing the dialog keeps its
    // own start folder rather than listing a folder that is not there.
    if (QFileInfo(request.directory).isDir())
        dialog.setDirectory(request.directory);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().constFirst();
}

QString save_binary(QWidget *parent, const QString &caption, const QString &proposed_name)
{
    const Request request{Kind::SaveBinary, caption, proposed_name,
                          QStringLiteral("Binary Files (*.bin)"), parent};
    if (current_responder())
        return current_responder()(request);
    return QFileDialog::getSaveFileName(parent, caption, proposed_name, request.filter);
}

} // namespace file_dialogs
