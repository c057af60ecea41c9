#include "reception/connection.h"

#include <QApplication>
#include <gtest/gtest.h>

// One QApplication for the whole binary, on the offscreen platform unless told otherwise.
int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    int result = 0;
    {
        QApplication application(argc, argv);
        result = RUN_ALL_TESTS();
    }
    ctavrin::TClientLibrary::Shutdown();
    return result;
}
