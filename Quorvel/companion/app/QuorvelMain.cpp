// The desktop application: the companion window, or the pages rendered to images with
// "--snapshot [folder]". Started with a "quorvel://" address (the scheme handler's entry), it hands
// the address to the running application and ends; with none running it starts as usual. With
// "--run-tests" it runs one self-test suite instead, the companion's own or another part's, and
// ends with the suite's exit code.

#include "Quorvel/companion/self-test/CompanionSelfTestSuites.h"
#include "Quorvel/companion/shell/QuorvelApp.h"
#include "shared/agents/login/ClaudeCodeLoginWindow.h"
#include "shared/config/SelfTestEntry.h"
#include "shared/ui-kit/Theme.h"
#include "platform/desktop/URLSchemeRelay.h"
#include "platform/foundation/BuildVersion.h"
#include "platform/foundation/ProcessRole.h"

#include <QApplication>

#include <memory>

using namespace quorvel;

namespace {

// The arguments as the application will see them, without an application object.
QStringList argumentList(int argc, char **argv)
{
    QStringList arguments;
    for (int index = 0; index < argc; ++index)
        arguments.append(QString::fromLocal8Bit(argv[index]));
    return arguments;
}

} // namespace

int main(int argc, char **argv)
{
    setProcessRole(ProcessRole::application);
    BuildVersion::applyToApplication();
    if (SelfTestEntry::isRequested(argumentList(argc, argv))) {
        SelfTestEntry::registerSuites(CompanionSelfTestSuites::table());
        return SelfTestEntry::run(argc, argv);
    }
    if (const auto address = URLSchemeRelay::addressAmong(argumentList(argc, argv))) {
        QCoreApplication relay(argc, argv);
        if (URLSchemeRelay::forward(*address))
            return 0;
    }
    QApplication application(argc, argv);
    Theme::useDarkAppearance(application);
    // "claude /login" in a terminal window of its own, for the agents page and failed turns.
    ClaudeCodeLoginTerminalPresenter::setShared(std::make_shared<ClaudeCodeLoginWindow>());
    QuorvelApp app;
    app.show();
    const int status = application.exec();
    // Its windows go while the application object still exists.
    ClaudeCodeLoginTerminalPresenter::setShared(nullptr);
    return status;
}
