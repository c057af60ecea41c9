#include "app/status_line.h"

#include <QAccessible>
#include <QAccessibleWidget>

namespace ctavrin {

namespace {

// A status line as assistive technology sees it: a status bar whose name is its text.
class StatusLineAccessible : public QAccessibleWidget {
public:
    explicit StatusLineAccessible(StatusLine* line)
        : QAccessibleWidget(line, QAccessible::StatusBar) {}

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
            return static_cast<const StatusLine*>(widget())->text();
        return QAccessibleWidget::text(t);
    }
};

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
    QLabel::setText(text);
    QAccessibleEvent changed(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&changed);
}

} // namespace ctavrin
