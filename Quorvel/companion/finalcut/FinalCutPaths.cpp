/*
 * Composes the paths of the agent's files by joining fixed names onto the support directory or a
 * given workspace folder. The functions build on one another, so a change to supportDirectory or
 * libraryWorkspace carries over to the paths made from them.
 */
#include "Quorvel/companion/finalcut/FinalCutPaths.h"

#include "platform/foundation/Paths.h"
#include "platform/foundation/PlatformPaths.h"

namespace quorvel::FinalCutPaths {

QString supportDirectory()
{
    return PlatformPaths::quorvelSupportDirectory();
}

QString workspacesRoot()
{
    return Paths::joined(supportDirectory(), QStringLiteral("FinalCutWorkspaces"));
}

QString brokerDebugLog()
{
    return Paths::joined(supportDirectory(), QStringLiteral("final-cut-agent-broker-debug.log"));
}

QString agentSettingsFile()
{
    return Paths::joined(supportDirectory(), QStringLiteral("quorvel-agent-settings.json"));
}

QString libraryWorkspace(const QString &workspace)
{
    return Paths::joined(workspace, QStringLiteral("_library/workspace"));
}

// Spells out the folder that libraryWorkspace composes, so a change there has to be repeated here
// or the chats and the manifest would be looked for in different places.
QString chatThreadsFile(const QString &workspace)
{
    return Paths::joined(workspace, QStringLiteral("_library/workspace/.quorvel/chat_threads.json"));
}

QString mediaManifestFile(const QString &workspace)
{
    return Paths::joined(libraryWorkspace(workspace), QStringLiteral(".quorvel/fcp_media_manifest.json"));
}

QString assetProxiesDirectory(const QString &workspace)
{
    return Paths::joined(libraryWorkspace(workspace), QStringLiteral("asset_proxies/fcp_media"));
}

QString proposalsDirectory(const QString &workspace)
{
    return Paths::joined(libraryWorkspace(workspace), QStringLiteral("fcp/proposals"));
}

} // namespace quorvel::FinalCutPaths
