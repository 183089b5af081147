#pragma once

#include "Quorvel/companion/finalcut/FinalCutPaths.h"
#include "final-cut-agent/workspace/QuorvelFCPChatThreadsStore.h"
#include "final-cut-agent/workspace/QuorvelFinalCutWorkspaceService.h"

#include <QDateTime>
#include <QDir>
#include <QString>
#include <QUuid>

#include <optional>

namespace quorvel::testing {

// A workspaces root of its own below the isolated home, empty while it lives.
class ScratchWorkspacesRoot {
public:
    ScratchWorkspacesRoot()
    {
        QDir(FinalCutPaths::workspacesRoot()).removeRecursively();
        QDir().mkpath(FinalCutPaths::workspacesRoot());
    }
    ~ScratchWorkspacesRoot() { QDir(FinalCutPaths::workspacesRoot()).removeRecursively(); }
    ScratchWorkspacesRoot(const ScratchWorkspacesRoot &) = delete;
    ScratchWorkspacesRoot &operator=(const ScratchWorkspacesRoot &) = delete;
};

// A workspace folder below the workspaces root as the agent makes one, for the library
// "/Volumes/Media/<id>.fcpbundle".
inline QString makeWorkspace(const QString &id)
{
    const QString path = FinalCutPaths::workspacesRoot() + "/" + id;
    const QuorvelFinalCutWorkspacePaths library(FinalCutPaths::libraryWorkspace(path));
    QuorvelFinalCutWorkspaceService::createWorkspaceDirectories(library);
    QuorvelFinalCutWorkspaceService::writeMetadata(
        QuorvelFinalCutWorkspaceMetadata::makeNew("/Volumes/Media/" + id + ".fcpbundle", std::nullopt,
                                                  QDateTime::currentDateTimeUtc()),
        library.metadata);
    return path;
}

// A chat the agent's own store records in a workspace, with one exchange.
inline QUuid addChatWithOneExchange(const QString &workspace, const QString &title, const std::optional<QString> &backend)
{
    const QUuid id = QUuid::createUuid();
    const QString library = FinalCutPaths::libraryWorkspace(workspace);
    QuorvelFCPChatThreadsStore::createThread(library, id, title, backend, std::nullopt, std::nullopt);
    QuorvelFCPChatThreadsStore::recordTurnTranscript(
        library, id, "Cut the intro", QStringLiteral("Done."),
        QuorvelFCPChatThreadsStore::requestedAgentBinding(backend, std::nullopt, std::nullopt, std::nullopt), std::nullopt);
    return id;
}

} // namespace quorvel::testing
