#pragma once

#include <QString>

// A folder made read-only for root too: bound onto itself read-only in a mount namespace that
// this thread takes for its own (the processes and threads it starts later share it), as an
// installed program's folder is to its users. Mounting needs root, as in CI, or a user
// namespace; `ready()` is false otherwise and `why_not()` says why, for QSKIP. The folder is
// writable again once this goes.
class ReadOnlyFolder {
public:
    explicit ReadOnlyFolder(const QString &path);
    ~ReadOnlyFolder();
    ReadOnlyFolder(const ReadOnlyFolder &) = delete;
    ReadOnlyFolder &operator=(const ReadOnlyFolder &) = delete;

    bool ready() const { return mounted; }
    QString why_not() const { return reason; }

private:
    QString path;
    bool mounted = false;
    QString reason;
};
