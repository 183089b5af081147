// The desktop application: the companion window, or the pages rendered to images with
// "--snapshot [folder]".

#include "Quorvel/companion/shell/QuorvelApp.h"
#include "shared/ui-kit/Theme.h"
#include "platform/foundation/ProcessRole.h"

#include <QApplication>

using namespace quorvel;

int main(int argc, char **argv)
{
    setProcessRole(ProcessRole::application);
    QApplication application(argc, argv);
    Theme::useDarkAppearance(application);
    QuorvelApp app;
    app.show();
    return application.exec();
}
