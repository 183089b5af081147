#include "tests/testkit/TestEnvironment.h"

#include <QApplication>

// The kit's widgets need a QApplication; the test kit makes this one in place of its own.
std::unique_ptr<QCoreApplication> quorvel::testing::makeTestApplication(int &argc, char **argv)
{
    return std::make_unique<QApplication>(argc, argv);
}
