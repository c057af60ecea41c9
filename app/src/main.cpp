#include "app/TForm1.h"
#include "app/dialogs.h"
#include "app/signals.h"
#include "common/version.h"
#include "core/connection_setup.h"
#include "core/utf8_locale.h"
#include "database/connection.h"

#include <QApplication>

#include <cstdio>
#include <cstring>

int main(int argc, char* argv[]) {
    // Only the version: no window, no settings, no database.
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("ctavrin %s\n", ctavrin::kVersion);
        return 0;
    }
    ctavrin::useUtf8Locale();
    try {
        QApplication application(argc, argv);
        ctavrin::quietDriverNoise();
        ctavrin::installTranslations();
        {
            TForm1 Form1(QCoreApplication::arguments(), QCoreApplication::applicationFilePath());
            // SIGINT and SIGTERM stop a run as "Cancelar" does and close the window.
            ctavrin::TerminationSignals signals;
            QObject::connect(&signals, &ctavrin::TerminationSignals::received, &Form1,
                             [&Form1](int) { Form1.stopAndClose(); });
            Form1.show();
            QApplication::exec();
        }
        // The window has closed its connection; let the database client end cleanly.
        ctavrin::ClientLibrary::Shutdown();
    } catch (...) {
        // The program reports nothing to whoever started it: the exit status is always 0.
    }
    return 0;
}
