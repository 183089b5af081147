#include "shared/ui-kit/Theme.h"
#include "tests/testkit/TestEnvironment.h"

#include <QApplication>
#include <QFont>

// The views need a QApplication; the test kit makes this one in place of its own: offscreen, in
// the applications' dark appearance, with DejaVu Sans (fonts-dejavu-core) as the font every view
// starts from, so widths and line breaks are the same on every machine.
std::unique_ptr<QCoreApplication> quorvel::testing::makeTestApplication(int &argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    auto application = std::make_unique<QApplication>(argc, argv);
    Theme::useDarkAppearance(*application);
    QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 13));
    return application;
}
