// The Final Cut panel: the principal view controller in its own window, showing the chat view
// over the background agent and the Final Cut host it finds.

#include "QuorvelDazovUreZezazadi/host/QuorvelFCPClientPrincipalViewController.h"
#include "shared/ui-kit/Theme.h"
#include "platform/foundation/ProcessRole.h"

#include <QApplication>

using namespace quorvel;

int main(int argc, char **argv)
{
    setProcessRole(ProcessRole::extension);
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("QuorvelDazovUreZezazadi"));
    // Dark whatever the desktop's theme, on the panel's base colour.
    Theme::useDarkAppearance(application, QColor::fromRgbF(0.075f, 0.078f, 0.088f));
    QuorvelFCPClientPrincipalViewController controller;
    controller.setWindowTitle(QStringLiteral("Quorvel"));
    controller.resize(430, 760);
    controller.show();
    return application.exec();
}
