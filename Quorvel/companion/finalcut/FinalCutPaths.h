#pragma once

#include <QString>

// Where the background agent keeps what it writes for Final Cut Pro. Nothing here is created or
// checked for existence; the application only reads these files.
namespace quorvel::FinalCutPaths {

QString supportDirectory();
QString workspacesRoot();
QString brokerDebugLog();
QString agentSettingsFile();

// Below one workspace folder (an entry of workspacesRoot()).
QString libraryWorkspace(const QString &workspace);
QString chatThreadsFile(const QString &workspace);
QString mediaManifestFile(const QString &workspace);
QString assetProxiesDirectory(const QString &workspace);
QString proposalsDirectory(const QString &workspace);

} // namespace quorvel::FinalCutPaths
