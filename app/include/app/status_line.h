#pragma once

#include <QLabel>

namespace ctavrin {

// A line that tells how work goes: the window's status lines and the run's dialog. A screen
// reader meets it as a notification named by what it says, and each new text is announced
// (the notification is shown anew), so that a screen reader says it without a key press:
// Orca passes over a change of name or text of anything but the control with the keyboard,
// and says a notification as it shows. A text set while another window has the keyboard (the
// run's dialog, a box) is announced once the line's window has it again, after what that
// window says of itself; a line out of sight (on another tab) announces nothing.
class StatusLine : public QLabel {
    Q_OBJECT

public:
    explicit StatusLine(QWidget* parent = nullptr);

    // QLabel's, and the new text announced.
    void setText(const QString& text);
    void clear() { setText(QString()); }
    // The text without announcing it: the caller announces when it chooses.
    void setTextQuietly(const QString& text);
    // Announces the text shown now, as setText does.
    void announce();
    // Whether a text announced has not yet been read by assistive technology, or waits to be
    // announced until the line's window has the keyboard again.
    bool announcing() const { return m_pending || m_unread; }

Q_SIGNALS:
    // Assistive technology has read the text announced last (a screen reader saying it).
    void read();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class StatusLineAccessible;
    void tell();
    void textRead() const;

    bool m_pending = false;        // to be announced when the window has the keyboard again
    mutable bool m_unread = false; // announced, not yet read
    QWidget* m_watched = nullptr;  // the window whose activation is awaited
};

// The roles the program's own widgets have for assistive technology: the main window a frame
// (not a bare container), the status lines notifications. Installed once, before the first
// window is made: an object told about before keeps the role it was given then.
void installAccessibleRoles();

} // namespace ctavrin
