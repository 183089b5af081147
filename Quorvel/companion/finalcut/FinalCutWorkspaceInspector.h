#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace quorvel {

// One workspace folder of the background agent, condensed.
struct FinalCutWorkspaceSummary {
    QString id;
    QString path;
    std::optional<QDateTime> lastUpdated;
    std::optional<QString> backend;
    std::optional<QString> model;
    std::optional<QString> reasoning;
    int threadCount = 0;
    std::optional<int> assetCount;
    std::optional<QString> activeThreadTitle;
    bool operator==(const FinalCutWorkspaceSummary &) const = default;
};

struct FinalCutWorkspaceThread {
    QString id;
    QString title;
    std::optional<QDateTime> updatedAt;
    int messageCount = 0;
    std::optional<QString> provider;
    std::optional<QString> model;
    bool isActive = false;
};

enum class FinalCutAssetKind { video, audio, image, other };

QString rawValue(FinalCutAssetKind kind);
QString symbolName(FinalCutAssetKind kind);
QString label(FinalCutAssetKind kind);
// Absent gives other; "video", "audio" and "image" in any case give their kind.
FinalCutAssetKind assetKind(const std::optional<QString> &manifestKind);

struct FinalCutAnalyzedAsset {
    QString id;
    QString displayName;
    FinalCutAssetKind kind = FinalCutAssetKind::other;
    bool inTimeline = false;
    std::optional<QString> playablePath;
    std::optional<QString> summaryPath;
};

struct FinalCutWorkspaceDetail {
    FinalCutWorkspaceSummary summary;
    QList<FinalCutWorkspaceThread> threads;
    QList<FinalCutAnalyzedAsset> assets;
    std::optional<QString> fcpBundlePath;
};

enum class FinalCutActivityKind { chat, assetAnalysis, workspaceCreated, timelineProposed };

struct FinalCutActivityEvent {
    QString id;
    FinalCutActivityKind kind = FinalCutActivityKind::chat;
    QString title;
    QString workspaceName;
    QString workspaceID;
    QDateTime timestamp;
};

// One media record of the workspace's media manifest, as far as the readers use it.
struct FinalCutManifestRecord {
    std::optional<QString> id;
    std::optional<QString> displayName;
    std::optional<QString> kind;
    std::optional<QString> summaryPath;
    std::optional<QString> resolvedPath;
    std::optional<QString> sourcePath;
    std::optional<QString> canonicalURI;
    std::optional<QString> sourceURI;
    std::optional<bool> inTimeline;
};

// Read-only views of the workspace folders that the background agent keeps. Nothing here
// writes, caches or throws: missing files give empty results, undecodable ones a warning under
// "FinalCutDiagnostics". Every file is read through the bounded reader.
namespace FinalCutWorkspaceInspector {

QString displayName(const QString &workspaceID);
QList<FinalCutWorkspaceSummary> enumerate();
FinalCutWorkspaceSummary summary(const QString &workspace);

QList<FinalCutWorkspaceThread> readChatThreads(const QString &workspace);
struct MediaInventory {
    QList<FinalCutAnalyzedAsset> assets;
    std::optional<QString> fcpBundlePath;
};
MediaInventory readMediaInventory(const QString &workspace);
FinalCutWorkspaceDetail detail(const FinalCutWorkspaceSummary &summary);

FinalCutAnalyzedAsset analyzedAsset(const FinalCutManifestRecord &record, const QString &libraryWorkspace);
std::optional<QString> playablePath(const FinalCutManifestRecord &record, const QString &assetID,
                                    const QString &libraryWorkspace);
std::optional<QString> summaryPath(const FinalCutManifestRecord &record, const QString &libraryWorkspace);
std::optional<QString> fcpBundlePath(const QList<FinalCutManifestRecord> &records);
bool isPreferredProxy(const QString &name, qint64 size, const QString &otherName, qint64 otherSize);
const QStringList &playableProxyExtensions();

QList<FinalCutActivityEvent> recentActivity(int limit);
QList<FinalCutActivityEvent> activityEvents(const QString &workspace);

} // namespace FinalCutWorkspaceInspector

struct FinalCutAgentSettings {
    std::optional<QString> backendDisplayName;
    std::optional<QString> modelDisplayName;
    std::optional<QString> reasoningDisplayName;
    bool operator==(const FinalCutAgentSettings &) const = default;
};

namespace FinalCutAgentSettingsReader {
std::optional<FinalCutAgentSettings> read(const QString &path);
}

} // namespace quorvel
