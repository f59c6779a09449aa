#pragma once

#include <QString>
#include <functional>

class QWidget;

// The Open and Save as file dialogs. Like the message boxes, they can be answered by a
// responder instead of the user, so that window tests never wait on a modal dialog.
namespace file_dialogs {

enum class Kind { OpenImage, SaveBinary };

struct Request {
    Kind kind;
    QString caption;
    QString directory; // Open: the initial folder; Save as: the proposed file name
    QString filter;    // name filters separated by ";;"
    QWidget *parent;
};

// Returns the chosen path, or an empty text for Cancel.
using Responder = std::function<QString(const Request &)>;

// Installs a responder that answers every dialog; an empty one restores the real dialogs.
// Returns the previous responder.
Responder set_responder(Responder responder);

// The image to open: one existing file of the image kinds, detail view.
QString open_image(QWidget *parent);

// The file to save a grid's bytes into.
QString save_binary(QWidget *parent, const QString &caption, const QString &proposed_name);

} // namespace file_dialogs
