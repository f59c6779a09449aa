/*
 * Puts up the tool's modal boxes and turns the pressed button into an answer. The public functions
 * fill a Request and pass it to one internal function, which asks the installed responder if there
 * is one and otherwise runs a QMessageBox until the user answers. The responder is shared by the
 * whole program, so a change to it holds for each box raised afterwards, until it is set again.
 */
#include "app/message_boxes.h"

namespace message_boxes {
namespace {

Responder &current_responder()
{
    // Built on the first call and empty until one is set, which means real boxes.
    static Responder responder;
    return responder;
}

QMessageBox::StandardButton show(const Request &request, QMessageBox::Icon icon,
                                 QMessageBox::StandardButtons buttons)
{
    if (current_responder())
        return current_responder()(request);
    QMessageBox box(icon, request.title, request.text, buttons, request.parent);
    // Bodies are read as markup, so a caller with plain text that may hold "<" or "&" has to
    // escape it first.
    box.setTextFormat(Qt::RichText);
    // On the box, not the window: a style sheet on the window restyles every widget in it,
    // which costs the window's start a tenth of its time.
    box.setStyleSheet(QStringLiteral("QMessageBox > QLabel {margin-top:10px;margin-bottom:10px;}"));
    if (request.default_button != QMessageBox::NoButton)
        box.setDefaultButton(request.default_button);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

} // namespace

Responder set_responder(Responder responder)
{
    // Copied out before the move below overwrites it, so that the caller can put it back later.
    Responder previous = current_responder();
    current_responder() = std::move(responder);
    return previous;
}

QString wrap(const QString &text)
{
    return QStringLiteral("<p style='line-height:30px'>") + text + QStringLiteral("</p>");
}

void warning(QWidget *parent, const QString &text)
{
    show({Kind::Warning, QStringLiteral("warning"), wrap(text), parent}, QMessageBox::Warning,
         QMessageBox::Ok);
}

void info(QWidget *parent, const QString &text)
{
    show({Kind::Info, QStringLiteral("info"), wrap(text), parent}, QMessageBox::Warning,
         QMessageBox::Ok);
}

bool confirm(QWidget *parent, const QString &text)
{
    // Escape counts as No here, so dismissing the box gives false.
    return show({Kind::Question, QStringLiteral("warning"), wrap(text), parent, QMessageBox::No},
                QMessageBox::Question, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

bool confirm_discard(QWidget *parent, const QString &text)
{
    return show(
               {Kind::Question, QStringLiteral("warning"), wrap(text), parent, QMessageBox::Cancel},
               QMessageBox::Question,
               QMessageBox::Discard | QMessageBox::Cancel) == QMessageBox::Discard;
}

void about(QWidget *parent, const QString &html)
{
    show({Kind::About, QStringLiteral("about"), html, parent}, QMessageBox::Information,
         QMessageBox::Ok);
}

} // namespace message_boxes
