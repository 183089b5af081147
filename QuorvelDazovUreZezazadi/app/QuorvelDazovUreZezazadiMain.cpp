// The Final Cut panel: the principal view controller in its own window, showing the chat view
// over the background agent and the Final Cut host it finds. "--capture-window <file.png>" writes
// the panel once it has bound the host's library (or shows its sign-in) and ends. "--help" prints
// the usage and an unknown option is refused, before anything starts.

#include "QuorvelDazovUreZezazadi/host/QuorvelFCPClientPrincipalViewController.h"
#include "QuorvelDazovUreZezazadi/model/QuorvelDazovUreZezazadiModel.h"
#include "shared/agents/login/ClaudeCodeLoginWindow.h"
#include "shared/config/LaunchOptions.h"
#include "shared/ui-kit/Theme.h"
#include "shared/ui-kit/WindowCapture.h"
#include "shared/workflow-auth/QuorvelWorkflowAuthModel.h"
#include "platform/foundation/BuildVersion.h"
#include "platform/foundation/ProcessRole.h"
#include "platform/process/ChildrenEndedAtExit.h"
#include "shared/process/LoggingService.h"

#include <QApplication>
#include <QFileInfo>

#include <memory>

using namespace quorvel;

namespace {

const char *const usage =
    "Usage: QuorvelDazovUreZezazadi [--capture-window FILE.png]\n"
    "The Quorvel chat panel for Final Cut Pro, in a window of its own: it binds to the library the\n"
    "running Final Cut stand-in shows and chats with a coding agent through the background agent.\n"
    "\n"
    "  --capture-window FILE.png  write the panel to FILE.png once it has bound the library (or shows\n"
    "                             its sign-in), and end\n"
    "  -h, --help                 print this and end\n"
    "\n"
    "The launch flags of the shared configuration (backend selection, developer switches, log\n"
    "categories) are taken too; any other option is refused.\n";

void captureWhenBound(QuorvelFCPClientPrincipalViewController &controller, const QString &path)
{
    using Case = QuorvelWorkflowAuthModel::State::Case;
    WindowCapture::Request request;
    request.path = path;
    request.settled = [&controller] {
        QuorvelDazovUreZezazadiModel &model = controller.model();
        const Case signIn = model.workflowAuth().state().kind;
        if (signIn == Case::checking || signIn == Case::signingIn)
            return false;
        if (signIn != Case::authenticated)
            return true;
        return model.hasHydratedFirstView() && !model.isWorkspaceSettling() && !model.committedLibraryPath().isEmpty();
    };
    request.describe = [&controller] {
        QuorvelDazovUreZezazadiModel &model = controller.model();
        const QString library = model.committedLibraryPath();
        QStringList lines{QStringLiteral("panel library: ")
                          + (library.isEmpty() ? QStringLiteral("none") : QFileInfo(library).completeBaseName())};
        QStringList threads;
        for (const auto &thread : model.chatThreads())
            threads.append(thread.thread.title);
        lines.append(QStringLiteral("panel chats: ") + (threads.isEmpty() ? QStringLiteral("none") : threads.join(QStringLiteral(", "))));
        return lines;
    };
    WindowCapture::captureWhenSettled(&controller, std::move(request));
}

} // namespace

int main(int argc, char **argv)
{
    LaunchOptions::Accepted accepted{.followedBy = {{QStringLiteral("--capture-window"), 1}}};
    accepted += LaunchOptions::sharedConfiguration();
    if (const auto answered = LaunchOptions::answerBeforeStart(LaunchOptions::argumentList(argc, argv), accepted, QString::fromLatin1(usage)))
        return *answered;
    setProcessRole(ProcessRole::extension);
    // The guard of the children this program starts, forked while the program is still small.
    ChildrenEndedAtExit::startGuard();
    // The lines of the layers below the log (configuration, paths, clients) reach it from here on.
    LoggingService::installAsLogSink();
    BuildVersion::applyToApplication();
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("QuorvelDazovUreZezazadi"));
    // Dark whatever the desktop's theme, on the panel's base colour.
    Theme::useDarkAppearance(application, QColor::fromRgbF(0.075f, 0.078f, 0.088f));
    // A Claude Code sign-in asked for in this process runs "claude /login" in a terminal window of its own.
    ClaudeCodeLoginTerminalPresenter::setShared(std::make_shared<ClaudeCodeLoginWindow>());
    int status = 0;
    {
        QuorvelFCPClientPrincipalViewController controller;
        controller.setWindowTitle(QStringLiteral("Quorvel"));
        controller.resize(430, 760);
        controller.show();
        if (const auto path = WindowCapture::requestedPath(QCoreApplication::arguments()))
            captureWhenBound(controller, *path);
        status = application.exec();
    }
    // Its windows go while the application object still exists.
    ClaudeCodeLoginTerminalPresenter::setShared(nullptr);
    return status;
}
