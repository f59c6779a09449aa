#pragma once

#include <QMessageBox>
#include <QString>
#include <functional>

class QWidget;

// Every message box of the tool goes through here, so that tests can answer a box without
// running its modal loop (set_responder) while the handler still waits for the answer.
namespace message_boxes {

enum class Kind { Warning, Info, Question, About };

struct Request {
    Kind kind;
    QString title;
    QString text; // the body as shown, already wrapped
    QWidget *parent;
    // The button that Enter presses.
    QMessageBox::StandardButton default_button = QMessageBox::NoButton;
};

using Responder = std::function<QMessageBox::StandardButton(const Request &)>;

// Installs a responder that answers every box instead of the user; an empty one restores
// the real boxes. Returns the previous responder.
Responder set_responder(Responder responder);

// "<p style='line-height:30px'>" + text + "</p>", the body of every refusal and notice.
QString wrap(const QString &text);

void warning(QWidget *parent, const QString &text); // title "warning", OK
void info(QWidget *parent, const QString &text);    // title "info", warning icon, OK
// Title "warning", Yes/No with No as the default, so that Enter never starts what is asked
// about; true on Yes.
bool confirm(QWidget *parent, const QString &text);
// Title "warning", Discard/Cancel with Cancel as the default, so that Enter keeps what would
// be lost; true on Discard.
bool confirm_discard(QWidget *parent, const QString &text);
void about(QWidget *parent, const QString &html); // title "about", not wrapped

} // namespace message_boxes
