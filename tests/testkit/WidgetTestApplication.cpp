#include "tests/testkit/TestEnvironment.h"

#include <QApplication>

// For test programs of widgets, which need a QApplication: a test program that lists this file
// among its sources gets this application in place of the kit's own. It draws offscreen also
// where the test list is read without the tests' environment.
std::unique_ptr<QCoreApplication> quorvel::testing::makeTestApplication(int &argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    return std::make_unique<QApplication>(argc, argv);
}
