// Loads the Firebird client as the window does and connects, in a process of its own:
//   reception_client_probe VENDOR_LIB SERVER PATH
// Prints "loaded FILE" and "connected", or the error; exit status 1 on error.
#include "database/connection.h"
#include "database/errors.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 4) {
        std::fprintf(stderr, "usage: reception_client_probe VENDOR_LIB SERVER PATH\n");
        return 2;
    }
    ctavrin::ClientLibrary FBDriverLink1;
    FBDriverLink1.SetVendorLib(arguments[1]);
    try {
        ctavrin::TConnection Tavrin(&FBDriverLink1);
        Tavrin.SetParam(QStringLiteral("User_Name"), QStringLiteral("SYSDBA"));
        Tavrin.SetParam(QStringLiteral("Password"), QStringLiteral("bluefjord"));
        Tavrin.SetParam(QStringLiteral("Server"), arguments[2]);
        Tavrin.SetParam(QStringLiteral("DataBase"), arguments[3]);
        Tavrin.Open();
        std::printf("loaded %s\nconnected\n",
                    ctavrin::ClientLibrary::LoadedPath().toUtf8().constData());
    } catch (const std::exception& e) {
        std::printf("%s\n", e.what());
        return 1;
    }
    return 0;
}
