#include "TForm1.h"
#include "reception/connection.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    try {
        QApplication application(argc, argv);
        {
            TForm1 Form1(QCoreApplication::arguments(), QCoreApplication::applicationFilePath());
            Form1.show();
            QApplication::exec();
        }
        // The window has closed its connection; let the database client end cleanly.
        ctavrin::TClientLibrary::Shutdown();
    } catch (...) {
        // The program reports nothing to whoever started it: the exit status is always 0.
    }
    return 0;
}
