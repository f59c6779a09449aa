#pragma once

#include <QIODevice>
#include <QString>

// Standard output as qzvade writes it: every write goes straight to the descriptor and is
// checked, so that a dump cut short by a full disk, /dev/full or a closed descriptor is
// known. The first error is kept; nothing more is written after it.
class CheckedOutput : public QIODevice {
    Q_OBJECT

public:
    // `descriptor` < 0: standard output was closed; every write fails as on a closed one.
    explicit CheckedOutput(int descriptor, QObject *parent = nullptr);

    bool failed() const { return error != 0; }
    // The system's reason for the first failed write.
    QString reason() const;

    // Puts /dev/null on standard input, output and error where they are closed, so that no
    // file or socket the tool opens later lands on them. True when standard output was closed.
    static bool reserve_standard_descriptors();

protected:
    qint64 readData(char *data, qint64 size) override;
    qint64 writeData(const char *data, qint64 size) override;

private:
    int fd;
    int error = 0;
};
