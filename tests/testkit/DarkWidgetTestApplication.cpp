#include "shared/ui-kit/Theme.h"
#include "tests/testkit/TestEnvironment.h"

#include <QApplication>

// For test programs of the applications' widgets: a test program that lists this file among its
// sources gets this QApplication in place of the kit's own. It draws offscreen also where the
// test list is read without the tests' environment, and in the applications' own dark
// appearance, so a grab shows what a user sees.
std::unique_ptr<QCoreApplication> quorvel::testing::makeTestApplication(int &argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    auto application = std::make_unique<QApplication>(argc, argv);
    Theme::useDarkAppearance(*application);
    return application;
}
