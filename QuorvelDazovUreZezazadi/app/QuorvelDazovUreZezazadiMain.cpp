// The Final Cut panel: the principal view controller in its own window, showing the chat view
// over the background agent and the Final Cut host it finds.

#include "QuorvelDazovUreZezazadi/host/QuorvelFCPClientPrincipalViewController.h"
#include "platform/foundation/ProcessRole.h"

#include <QApplication>
#include <QPalette>
#include <QStyleFactory>

using namespace quorvel;

namespace {

// The panel is dark whatever the desktop's theme; its own surfaces paint the base colour.
void useDarkAppearance(QApplication &application)
{
    application.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QPalette dark;
    dark.setColor(QPalette::Window, QColor::fromRgbF(0.075f, 0.078f, 0.088f));
    dark.setColor(QPalette::WindowText, Qt::white);
    dark.setColor(QPalette::Base, QColor(0x1e, 0x1f, 0x24));
    dark.setColor(QPalette::AlternateBase, QColor(0x24, 0x25, 0x2b));
    dark.setColor(QPalette::Text, Qt::white);
    dark.setColor(QPalette::Button, QColor(0x24, 0x25, 0x2b));
    dark.setColor(QPalette::ButtonText, Qt::white);
    dark.setColor(QPalette::ToolTipBase, QColor(0x24, 0x25, 0x2b));
    dark.setColor(QPalette::ToolTipText, Qt::white);
    application.setPalette(dark);
}

} // namespace

int main(int argc, char **argv)
{
    setProcessRole(ProcessRole::extension);
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("QuorvelDazovUreZezazadi"));
    useDarkAppearance(application);
    QuorvelFCPClientPrincipalViewController controller;
    controller.setWindowTitle(QStringLiteral("Quorvel"));
    controller.resize(430, 760);
    controller.show();
    return application.exec();
}
