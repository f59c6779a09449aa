#pragma once

#include "app/memory/file_dialogs.h"

#include <QList>

// Answers every file dialog with a fixed path (empty for Cancel) while it lives, and keeps
// what each dialog asked for.
class FileDialogAnswer {
public:
    explicit FileDialogAnswer(const QString &path = QString()) : m_path(path)
    {
        m_previous = file_dialogs::set_responder([this](const file_dialogs::Request &request) {
            requests.append(request);
            return m_path;
        });
    }
    ~FileDialogAnswer() { file_dialogs::set_responder(m_previous); }
    FileDialogAnswer(const FileDialogAnswer &) = delete;
    FileDialogAnswer &operator=(const FileDialogAnswer &) = delete;

    void answer_with(const QString &path) { m_path = path; }

    QList<file_dialogs::Request> requests;

private:
    QString m_path;
    file_dialogs::Responder m_previous;
};
