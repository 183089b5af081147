#include "tests/testkit/TestEnvironment.h"

#include <QApplication>

// The canvas is widgets; the test kit makes this
// application in place of its own, drawing offscreen.
std::unique_ptr<QCoreApplication> quorvel::testing::makeTestApplication(int &argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    return std::make_unique<QApplication>(argc, argv);
}
