#include "tests/testkit/TestEnvironment.h"

#include <QApplication>

// The kit's widgets need a QApplication; the test kit makes this one in place of its own. It
// draws offscreen also where the test list is read without the tests' environment.
std::unique_ptr<QCoreApplication> quorvel::testing::makeTestApplication(int &argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    return std::make_unique<QApplication>(argc, argv);
}
