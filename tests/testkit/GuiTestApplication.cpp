#include "tests/testkit/TestEnvironment.h"

#include <QGuiApplication>

// For test programs that measure fonts or draw images through the GUI platform: a test program
// that lists this file among its sources gets this application in place of the kit's own.
std::unique_ptr<QCoreApplication> quorvel::testing::makeTestApplication(int &argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    return std::make_unique<QGuiApplication>(argc, argv);
}
