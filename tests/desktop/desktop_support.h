#pragma once
// What the desktop tests share: xdotool, which makes the X server deliver real keyboard and
// mouse events.
#include <QPoint>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <gtest/gtest.h>

namespace ctavrin::e2e {

// Runs xdotool with these arguments and returns what it printed; fails the test when it
// fails.
inline QString xdotool(const QStringList& arguments) {
    QProcess p;
    p.start(QStringLiteral(XDOTOOL), arguments);
    if (!p.waitForFinished(30000) || p.exitCode() != 0) {
        ADD_FAILURE() << "xdotool " << arguments.join(' ').toStdString() << ": "
                      << p.readAllStandardError().toStdString();
        return {};
    }
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The window manager's _NET_FRAME_EXTENTS of a window ("left, right, top, bottom"), or empty
// text while it has not framed the window.
inline QString frameExtents(const QString& window) {
    QProcess p;
    p.start(QStandardPaths::findExecutable(QStringLiteral("xprop")),
            {QStringLiteral("-id"), window, QStringLiteral("_NET_FRAME_EXTENTS")});
    if (!p.waitForFinished(10000) || p.exitCode() != 0)
        return {};
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    const auto equals = out.indexOf(QLatin1Char('='));
    return equals < 0 ? QString() : out.mid(equals + 1).trimmed();
}

// A real click at the middle of a widget, as the X server delivers it.
inline void click(const QWidget* widget) {
    const QPoint at = widget->mapToGlobal(widget->rect().center());
    xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
             QStringLiteral("click"), QStringLiteral("1")});
}

} // namespace ctavrin::e2e
