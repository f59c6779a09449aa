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

QString open_image(QWidget *parent, const QString &folder)
{
    const Request request{
        Kind::OpenImage, QString(), QFileInfo(folder).isDir() ? folder : image_folder,
        QStringLiteral("Binary files(*.elf *.axf *.bin *.hex *.s19 *.srec *.mot);;"
                       "All files (*)"),
        parent};
    if (current_responder())
        return current_responder()(request);
    QFileDialog dialog(parent);
    dialog.setNameFilters(request.filter.split(QStringLiteral(";;")));
    dialog.setViewMode(QFileDialog::Detail);
    dialog.setFileMode(QFileDialog::ExistingFile);
    // The folder used last, or the image folder of the development machine; where that is
    // missing the dialog keeps its own start folder rather than listing a folder not there.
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

ImageFormat image_format_of(const QString &path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("hex"))
        return ImageFormat::IntelHex;
    if (suffix == QLatin1String("s19") || suffix == QLatin1String("srec") ||
        suffix == QLatin1String("mot"))
        return ImageFormat::SRecord;
    return ImageFormat::Binary;
}

QString save_image(QWidget *parent, const QString &caption, const QString &proposed_name)
{
    const QString binary = QStringLiteral("Binary Files (*.bin)");
    const QString intel_hex = QStringLiteral("Intel HEX (*.hex)");
    const QString s_record = QStringLiteral("S-record (*.s19 *.srec *.mot)");
    const Request request{Kind::SaveImage, caption, proposed_name,
                          QStringList{binary, intel_hex, s_record}.join(QStringLiteral(";;")),
                          parent};
    if (current_responder())
        return current_responder()(request);
    QString chosen_filter;
    QString path = QFileDialog::getSaveFileName(parent, caption, proposed_name, request.filter,
                                                &chosen_filter);
    if (!path.isEmpty() && QFileInfo(path).suffix().isEmpty())
        path += chosen_filter == intel_hex  ? QStringLiteral(".hex")
                : chosen_filter == s_record ? QStringLiteral(".s19")
                                            : QStringLiteral(".bin");
    return path;
}

QString save_csv(QWidget *parent, const QString &caption, const QString &proposed_name)
{
    const Request request{Kind::SaveCsv, caption, proposed_name,
                          QStringLiteral("CSV Files (*.csv)"), parent};
    if (current_responder())
        return current_responder()(request);
    return QFileDialog::getSaveFileName(parent, caption, proposed_name, request.filter);
}

} // namespace file_dialogs
