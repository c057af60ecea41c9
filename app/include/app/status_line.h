#pragma once

#include <QLabel>

namespace ctavrin {

// A line that tells how work goes: the window's status lines and the run's dialog. A screen
// reader meets it as a status bar named by what it says, and is told of each new text, so
// that it can say it as it comes.
class StatusLine : public QLabel {
    Q_OBJECT

public:
    explicit StatusLine(QWidget* parent = nullptr);

    // QLabel's, and the change told to assistive technology.
    void setText(const QString& text);
    void clear() { setText(QString()); }
};

// The roles the program's own widgets have for assistive technology: the main window a frame
// (not a bare container), the status lines status bars. Installed once, before the first
// window is made: an object told about before keeps the role it was given then.
void installAccessibleRoles();

} // namespace ctavrin
