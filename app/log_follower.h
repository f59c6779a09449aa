#pragma once

#include <QObject>

class QAbstractScrollArea;

// Keeps a log view at its newest line while its reader has not scrolled up; once they scroll
// back to the end it follows again. The view's own rule (follow when at the end before an
// append) loses the end when the layout grows the text after the append, as it does in a burst
// of lines.
class LogFollower : public QObject {
    Q_OBJECT

public:
    // Becomes a child of `view`.
    explicit LogFollower(QAbstractScrollArea *view);

private:
    bool following = true;
};
