#include "database/connection.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

// The browse tests open Firebird connections: the client stops once they all ended.
int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    ctavrin::ClientLibrary::Shutdown();
    return result;
}
