#pragma once

#include <QObject>

// A command under way in the event loop: started once, told of an interrupt (SIGINT,
// SIGTERM) as often as one comes, and finished with the exit code it earned.
class RunningCommand : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    virtual void start() = 0;
    virtual void interrupt() = 0;

signals:
    void finished(int exit_code);
};
