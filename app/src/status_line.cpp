#include "app/status_line.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QEvent>
#include <QTimer>

namespace ctavrin {

// A status line as assistive technology sees it: a notification whose name is its text.
class StatusLineAccessible : public QAccessibleWidget {
public:
    explicit StatusLineAccessible(StatusLine* line)
        : QAccessibleWidget(line, QAccessible::Notification) {}

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty()) {
            const auto* line = static_cast<const StatusLine*>(widget());
            line->textRead();
            return line->text();
        }
        return QAccessibleWidget::text(t);
    }
};

namespace {

QAccessibleInterface* rolesFactory(const QString&, QObject* object) {
    if (auto* line = qobject_cast<StatusLine*>(object))
        return new StatusLineAccessible(line);
    if (object && object->inherits("TForm1"))
        return new QAccessibleWidget(qobject_cast<QWidget*>(object), QAccessible::Window);
    return nullptr;
}

} // namespace

void installAccessibleRoles() {
    static const bool installed = [] {
        QAccessible::installFactory(rolesFactory);
        return true;
    }();
    (void)installed;
}

StatusLine::StatusLine(QWidget* parent) : QLabel(parent) {
    installAccessibleRoles();
}

void StatusLine::setText(const QString& text) {
    if (text == QLabel::text())
        return;
    setTextQuietly(text);
    announce();
}

void StatusLine::setTextQuietly(const QString& text) {
    if (text == QLabel::text())
        return;
    QLabel::setText(text);
    QAccessibleEvent changed(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&changed);
}

void StatusLine::announce() {
    if (text().isEmpty() || !QAccessible::isActive())
        return;
    QWidget* own = window();
    if (QApplication::activeWindow() == own) {
        m_pending = false;
        tell();
        return;
    }
    // Another window has the keyboard (or none of the program's): said when this one has it
    // again, after the focus it gets then has been said.
    m_pending = true;
    if (m_watched != own) {
        if (m_watched)
            m_watched->removeEventFilter(this);
        m_watched = own;
        own->installEventFilter(this);
    }
}

void StatusLine::tell() {
    if (!isVisible())
        return; // on a tab out of sight: its text waits there
    m_unread = true;
    // Shown anew: a screen reader says a notification as it shows.
    QAccessibleEvent shown(this, QAccessible::ObjectShow);
    QAccessible::updateAccessibility(&shown);
}

void StatusLine::textRead() const {
    if (!m_unread)
        return;
    m_unread = false;
    QTimer::singleShot(0, const_cast<StatusLine*>(this), &StatusLine::read);
}

bool StatusLine::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_watched && event->type() == QEvent::WindowActivate && m_pending) {
        // After the window's own focus event has gone out.
        QTimer::singleShot(0, this, [this] {
            if (m_pending && QApplication::activeWindow() == window()) {
                m_pending = false;
                tell();
            }
        });
    }
    return QLabel::eventFilter(watched, event);
}

} // namespace ctavrin
