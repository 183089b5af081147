// The desktop application: the companion window, or the pages rendered to images with
// "--snapshot [folder]".

#include "Quorvel/companion/shell/QuorvelApp.h"
#include "platform/foundation/ProcessRole.h"

#include <QApplication>
#include <QPalette>
#include <QStyleFactory>

using namespace quorvel;

namespace {

// The companion has one appearance, dark, whatever the desktop's theme.
void useDarkAppearance(QApplication &application)
{
    application.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(0x16, 0x17, 0x1a));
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
    setProcessRole(ProcessRole::application);
    QApplication application(argc, argv);
    useDarkAppearance(application);
    QuorvelApp app;
    app.show();
    return application.exec();
}
