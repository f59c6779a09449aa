#pragma once

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>
#include <QtGlobal>

// Points the production record of a tool started in this process at a temporary data folder
// of its own (its SQLite file under XDG_DATA_HOME) while it lives, so that tests never write
// into the user's record or share one with each other.
class RecordFolder {
public:
    RecordFolder()
        : previous_data_home(qgetenv("XDG_DATA_HOME")), previous_url(qgetenv("QZ_RECORD"))
    {
        qputenv("XDG_DATA_HOME", QFile::encodeName(dir.path()));
        qunsetenv("QZ_RECORD");
    }
    ~RecordFolder()
    {
        restore("XDG_DATA_HOME", previous_data_home);
        restore("QZ_RECORD", previous_url);
    }
    RecordFolder(const RecordFolder &) = delete;
    RecordFolder &operator=(const RecordFolder &) = delete;

    QString path() const { return dir.path(); }

private:
    static void restore(const char *name, const QByteArray &value)
    {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }

    QTemporaryDir dir;
    QByteArray previous_data_home;
    QByteArray previous_url;
};
