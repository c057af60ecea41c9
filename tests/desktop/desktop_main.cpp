// main() of the desktop tests: a private X server (Xvfb) with a window manager (openbox) for
// the whole binary, and one QApplication on it.
#include "database/connection.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>

#include <sys/prctl.h>

namespace {

class XSession {
public:
    // A server and a window manager that manages it; on a loaded machine a start that does
    // not come up in time is given up whole and tried again, up to three times.
    bool start() {
        for (int attempt = 1; attempt <= 3; ++attempt) {
            if (startOnce())
                return true;
            stop();
            std::fprintf(stderr, "X session, try %d of 3, did not come up\n", attempt);
        }
        return false;
    }

    ~XSession() { stop(); }

private:
    bool startOnce() {
        // Xvfb takes the first free display number itself and writes it on its standard
        // output once it listens (-displayfd): two test binaries that start at once can never
        // end up on one server, as they could when each picked a number, saw a socket of that
        // number (the other's) and took it for its own.
        for (QProcess* p : {&m_server, &m_manager})
            p->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        m_server.setProcessChannelMode(QProcess::SeparateChannels);
        m_server.start(QStringLiteral(XVFB), {QStringLiteral("-displayfd"), QStringLiteral("1"),
                                              QStringLiteral("-screen"), QStringLiteral("0"),
                                              QStringLiteral("1280x800x24"),
                                              QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        if (!m_server.waitForStarted())
            return false;
        QByteArray number;
        while (!number.contains('\n') && m_server.state() == QProcess::Running &&
               m_server.waitForReadyRead(60000))
            number += m_server.readAllStandardOutput();
        bool ok = false;
        const int display = number.trimmed().toInt(&ok);
        if (!ok || m_server.state() != QProcess::Running) {
            std::fprintf(stderr, "Xvfb gave no display: %s\n",
                         m_server.readAllStandardError().constData());
            return false;
        }
        const QString name = QStringLiteral(":%1").arg(display);
        qputenv("DISPLAY", name.toUtf8());
        qputenv("QT_QPA_PLATFORM", "xcb");
        m_manager.start(QStringLiteral(OPENBOX), {QStringLiteral("--sm-disable")});
        if (!m_manager.waitForStarted())
            return false;
        // The manager is ready once it has marked the root window as managed; a loaded
        // machine may take a while, and windows shown before it would go unframed.
        for (int i = 0; i < 600 && m_manager.state() == QProcess::Running; ++i) {
            QProcess check;
            check.start(QStringLiteral("xprop"),
                        {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")});
            check.waitForFinished();
            if (check.readAllStandardOutput().contains("window id"))
                return true;
            QThread::msleep(50);
        }
        std::fprintf(stderr, "openbox did not manage the display %d\n", display);
        return false;
    }
    void stop() {
        for (QProcess* p : {&m_manager, &m_server}) {
            if (p->state() != QProcess::NotRunning) {
                p->terminate();
                if (!p->waitForFinished(5000)) {
                    p->kill();
                    p->waitForFinished();
                }
            }
        }
    }

    QProcess m_server;
    QProcess m_manager;
};

} // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // The journal of receptions and the user's settings folder are in a folder of the
    // binary's own.
    QTemporaryDir state;
    if (!state.isValid())
        return 1;
    qputenv("XDG_STATE_HOME", QFile::encodeName(state.path() + QStringLiteral("/state")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(state.path() + QStringLiteral("/config")));
    XSession x;
    if (GTEST_FLAG_GET(list_tests))
        qputenv("QT_QPA_PLATFORM", "offscreen"); // only naming the tests
    else if (!x.start()) {
        std::fprintf(stderr, "could not start Xvfb and openbox\n");
        return 1;
    }
    int result = 0;
    {
        QApplication application(argc, argv);
        result = RUN_ALL_TESTS();
    }
    ctavrin::ClientLibrary::Shutdown();
    return result;
}
