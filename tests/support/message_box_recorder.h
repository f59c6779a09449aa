#pragma once

#include "app/message_boxes.h"

#include <QList>

// Answers every message box shown while it lives and keeps what was asked, so a window test
// can check the box and go on without a modal loop.
class MessageBoxRecorder {
public:
    explicit MessageBoxRecorder(QMessageBox::StandardButton answer = QMessageBox::Ok)
        : m_answer(answer)
    {
        m_previous = message_boxes::set_responder([this](const message_boxes::Request &request) {
            requests.append(request);
            return m_answer;
        });
    }
    ~MessageBoxRecorder() { message_boxes::set_responder(m_previous); }
    MessageBoxRecorder(const MessageBoxRecorder &) = delete;
    MessageBoxRecorder &operator=(const MessageBoxRecorder &) = delete;

    void answer_with(QMessageBox::StandardButton answer) { m_answer = answer; }
    QStringList texts() const
    {
        QStringList result;
        for (const auto &request : requests)
            result.append(request.text);
        return result;
    }

    QList<message_boxes::Request> requests;

private:
    QMessageBox::StandardButton m_answer;
    message_boxes::Responder m_previous;
};
