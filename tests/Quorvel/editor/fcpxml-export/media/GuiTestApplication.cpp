#include "tests/testkit/TestEnvironment.h"

#include <QGuiApplication>

// Title placement measures fonts through the GUI platform; the test kit makes this application in
// place of its own.
std::unique_ptr<QCoreApplication> quorvel::testing::makeTestApplication(int &argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    return std::make_unique<QGuiApplication>(argc, argv);
}
