#include "app/window_name.h"

#include <QGuiApplication>
#include <QWidget>

#if QT_CONFIG(xcb)
#include <xcb/xcb.h>
#endif

namespace ctavrin {

void setLegacyWindowName(QWidget* window) {
#if QT_CONFIG(xcb)
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (QGuiApplication::platformName() != QLatin1String("xcb") || !x11 || !x11->connection() ||
        !window->testAttribute(Qt::WA_WState_Created))
        return;
    // The old property holds Latin-1 text (ICCCM's STRING): Qt writes it in the locale's
    // encoding, which under the POSIX locale turns "Operações" into "OperaÃ§Ãµes" for the
    // tools that still read it. A title Latin-1 can hold is written again as Latin-1;
    // another is left as Qt wrote it (_NET_WM_NAME holds it in UTF-8 either way).
    const QString title = window->windowTitle();
    for (const QChar ch : title)
        if (ch.unicode() > 0xff)
            return;
    const QByteArray latin1 = title.toLatin1();
    xcb_connection_t* const connection = x11->connection();
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE,
                        static_cast<xcb_window_t>(window->winId()), XCB_ATOM_WM_NAME,
                        XCB_ATOM_STRING, 8, static_cast<uint32_t>(latin1.size()),
                        latin1.constData());
    xcb_flush(connection);
#else
    Q_UNUSED(window);
#endif
}

} // namespace ctavrin
