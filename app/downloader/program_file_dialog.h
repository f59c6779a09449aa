#pragma once

#include <QString>
#include <functional>

class QWidget;

// The file dialog of Select New. Like the message boxes it can be answered by a responder
// instead of the user, so that a window test never waits on a modal dialog.
namespace program_file_dialog {

// Returns the chosen path, or an empty text for Cancel.
using Responder = std::function<QString(QWidget *parent)>;

// Installs a responder that answers every dialog; an empty one restores the real dialog.
// Returns the previous responder.
Responder set_responder(Responder responder);

// Modal dialog owned by `parent`: one existing "Binary files(*.bin)" file, detail view, no
// file preselected.
QString choose(QWidget *parent);

} // namespace program_file_dialog
