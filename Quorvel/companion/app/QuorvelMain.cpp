// The desktop application: the companion window, or the pages rendered to images with
// "--snapshot [folder]". Started with a "quorvel://" address (the scheme handler's entry), it hands
// the address to the running application and ends; with none running it starts as usual. With
// "--run-tests" it runs one self-test suite instead, the companion's own or another part's, and
// ends with the suite's exit code. "--help" prints the usage and an unknown option is refused,
// before anything starts.

#include "Quorvel/companion/self-test/CompanionSelfTestSuites.h"
#include "Quorvel/companion/shell/QuorvelApp.h"
#include "shared/agents/login/ClaudeCodeLoginWindow.h"
#include "shared/config/LaunchOptions.h"
#include "shared/config/SelfTestEntry.h"
#include "shared/ui-kit/Theme.h"
#include "platform/desktop/URLSchemeRelay.h"
#include "platform/foundation/BuildVersion.h"
#include "platform/foundation/ProcessRole.h"
#include "platform/process/ChildrenEndedAtExit.h"
#include "shared/process/LoggingService.h"

#include <QApplication>

#include <memory>

using namespace quorvel;

namespace {

const char *const usage =
    "Usage: Quorvel [options] [quorvel://address]\n"
    "The Quorvel desktop application: it registers and watches the background agent for Final Cut Pro.\n"
    "Given a quorvel:// address, it hands the address to the running application and ends.\n"
    "\n"
    "  --snapshot [folder]        render every page to PNG files in the folder (else the temporary\n"
    "                             folder) and end\n"
    "  --capture-window FILE.png  write the window to FILE.png once its status has settled, and end\n"
    "  --background               start as usual (the panel starts it so for an update check)\n"
    "  --run-tests --test-filter=SUITE [--run-tests-visible]\n"
    "                             run one self-test suite and end with its verdict\n"
    "  -h, --help                 print this and end\n"
    "\n"
    "The launch flags of the shared configuration (backend selection, developer switches, log\n"
    "categories) are taken too; any other option is refused.\n";

LaunchOptions::Accepted acceptedOptions()
{
    // The snapshot's folder is whatever follows "--snapshot", even a word that looks like an option.
    LaunchOptions::Accepted accepted{.flags = {QStringLiteral("--background")},
                                     .followedBy = {{QStringLiteral("--snapshot"), 1}, {QStringLiteral("--capture-window"), 1}}};
    accepted += LaunchOptions::sharedConfiguration();
    return accepted;
}

} // namespace

int main(int argc, char **argv)
{
    setProcessRole(ProcessRole::application);
    // The lines of the layers below the log (configuration, paths, clients) reach it from here on.
    LoggingService::installAsLogSink();
    BuildVersion::applyToApplication();
    if (SelfTestEntry::isRequested(LaunchOptions::argumentList(argc, argv))) {
        SelfTestEntry::registerSuites(CompanionSelfTestSuites::table());
        return SelfTestEntry::run(argc, argv);
    }
    const QStringList arguments = LaunchOptions::argumentList(argc, argv);
    if (const auto answered = LaunchOptions::answerBeforeStart(arguments, acceptedOptions(), QString::fromLatin1(usage)))
        return *answered;
    if (const auto address = URLSchemeRelay::addressAmong(arguments)) {
        QCoreApplication relay(argc, argv);
        if (URLSchemeRelay::forward(*address))
            return 0;
    }
    // The guard of the children this program starts, forked while the program is still small
    // and once it is to run: a usage answered or an address relayed starts nothing, not even it.
    ChildrenEndedAtExit::startGuard();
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
