#pragma once

#include <QString>
#include <functional>

class QWidget;

// The Open and Save as file dialogs. Like the message boxes, they can be answered by a
// responder instead of the user, so that window tests never wait on a modal dialog.
namespace file_dialogs {

enum class Kind { OpenImage, SaveBinary, SaveImage, SaveCsv };

struct Request {
    Kind kind;
    QString caption;
    QString directory; // Open: the initial folder; Save as: the proposed file, maybe with a folder
    QString filter;    // name filters separated by ";;"
    QWidget *parent;
};

// Returns the chosen path, or an empty text for Cancel.
using Responder = std::function<QString(const Request &)>;

// Installs a responder that answers every dialog; an empty one restores the real dialogs.
// Returns the previous responder.
Responder set_responder(Responder responder);

// The image to open: one existing file of the image kinds, detail view; starts in `folder`
// where it exists, else in the image folder of the development machine.
QString open_image(QWidget *parent, const QString &folder = QString());

// The file to save a grid's bytes into.
QString save_binary(QWidget *parent, const QString &caption, const QString &proposed_name);

// How Save as writes an image that keeps its addresses: by the chosen name's extension
// (.hex Intel HEX; .s19, .srec or .mot S-record; anything else one binary from the lowest
// address).
enum class ImageFormat { Binary, IntelHex, SRecord };
ImageFormat image_format_of(const QString &path);

// The file to save an image into, offering binary, Intel HEX and S-record. A name typed
// without an extension gets the one of the filter chosen.
QString save_image(QWidget *parent, const QString &caption, const QString &proposed_name);

// The file to export a table into as comma-separated values.
QString save_csv(QWidget *parent, const QString &caption, const QString &proposed_name);

} // namespace file_dialogs
