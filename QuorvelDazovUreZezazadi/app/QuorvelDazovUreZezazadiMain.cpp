// The Final Cut panel: the principal view controller in its own window, showing the chat view
// over the background agent and the Final Cut host it finds. "--capture-window <file.png>" writes
// the panel once it has bound the host's library (or shows its sign-in) and ends.

#include "QuorvelDazovUreZezazadi/host/QuorvelFCPClientPrincipalViewController.h"
#include "QuorvelDazovUreZezazadi/model/QuorvelDazovUreZezazadiModel.h"
#include "shared/agents/login/ClaudeCodeLoginWindow.h"
#include "shared/ui-kit/Theme.h"
#include "shared/ui-kit/WindowCapture.h"
#include "shared/workflow-auth/QuorvelWorkflowAuthModel.h"
#include "platform/foundation/BuildVersion.h"
#include "platform/foundation/ProcessRole.h"

#include <QApplication>
#include <QFileInfo>

#include <memory>

using namespace quorvel;

namespace {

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
    setProcessRole(ProcessRole::extension);
    BuildVersion::applyToApplication();
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("QuorvelDazovUreZezazadi"));
    // Dark whatever the desktop's theme, on the panel's base colour.
    Theme::useDarkAppearance(application, QColor::fromRgbF(0.075f, 0.078f, 0.088f));
    // The Claude Code set-up card signs in with "claude /login" in a terminal window of its own.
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
