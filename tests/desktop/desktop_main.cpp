// main() of the desktop tests: a private X server (Xvfb) with a window manager (openbox) for
// the whole binary, and one QApplication on it.
#include "reception/connection.h"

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
#include <random>

#include <sys/prctl.h>

namespace {

class XSession {
public:
    bool start() {
        std::random_device seed;
        for (int attempt = 0; attempt < 20; ++attempt) {
            const int display = 100 + static_cast<int>(seed() % 400);
            if (QFileInfo::exists(QStringLiteral("/tmp/.X%1-lock").arg(display)))
                continue;
            const QString name = QStringLiteral(":%1").arg(display);
            // The X server and the window manager end with this process, even when it
            // crashes.
            for (QProcess* p : {&m_server, &m_manager})
                p->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
            m_server.start(QStringLiteral(XVFB),
                           {name, QStringLiteral("-screen"), QStringLiteral("0"),
                            QStringLiteral("1280x800x24"), QStringLiteral("-nolisten"),
                            QStringLiteral("tcp")});
            if (!m_server.waitForStarted())
                return false;
            const QString socket = QStringLiteral("/tmp/.X11-unix/X%1").arg(display);
            for (int i = 0;
                 i < 100 && !QFileInfo::exists(socket) && m_server.state() == QProcess::Running;
                 ++i)
                QThread::msleep(50);
            if (m_server.state() != QProcess::Running || !QFileInfo::exists(socket)) {
                m_server.kill();
                m_server.waitForFinished();
                continue;
            }
            qputenv("DISPLAY", name.toUtf8());
            qputenv("QT_QPA_PLATFORM", "xcb");
            m_manager.start(QStringLiteral(OPENBOX), {QStringLiteral("--sm-disable")});
            if (!m_manager.waitForStarted())
                return false;
            // The manager is ready once it has marked the root window as managed.
            for (int i = 0; i < 100; ++i) {
                QProcess check;
                check.start(QStringLiteral("xprop"),
                            {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")});
                check.waitForFinished();
                if (check.readAllStandardOutput().contains("window id"))
                    return true;
                QThread::msleep(50);
            }
            return true;
        }
        return false;
    }
    ~XSession() {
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

private:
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
    ctavrin::TClientLibrary::Shutdown();
    return result;
}
