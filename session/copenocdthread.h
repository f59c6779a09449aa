#pragma once

#include <QThread>

// One run of the debug server: writes the adapter speed script, ends a server left running,
// starts the server and forwards its console output until it ends. One object, one run.
class COpenOCDThread : public QThread {
    Q_OBJECT

public:
    explicit COpenOCDThread(QObject *parent = nullptr);

signals:
    void openocd_console_stdout(QString text);
    // -2: the server program is missing; -1: it could not start (a 0 follows); 0: it ended.
    void openocd_thread_end(int endCode);

protected:
    void run() override;
};
