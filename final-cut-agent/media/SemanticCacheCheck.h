#pragma once

// Decides whether an asset needs analysing again, and finds a current summary of the same
// content elsewhere on disk (legacy alias folders, other folders of this workspace, other
// workspaces) to copy in instead of uploading and analysing the media once more.

#include "final-cut-agent/media/SemanticPreflightRecords.h"
#include "platform/foundation/CancellationToken.h"

#include <QCoroTask>

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>
#include <variant>

namespace quorvel {

struct CacheCheckOutcome {
    struct CacheMiss {
        QString semanticSourceAssetURL; // the resolved media file's path
        QString semanticSourceMD5;
    };
    struct Failed {
        QString errorMessage;
    };
    struct CacheHit {};
    struct Cancelled {};
    std::variant<CacheMiss, Failed, CacheHit, Cancelled> value;
};

struct CacheCheckResult {
    qsizetype index = 0;
    FCPAssetManifestRecord record;
    CacheCheckOutcome outcome;
};

namespace SemanticPreflight {

// Status texts for the caller, delivered on the application's main thread.
using StatusCallback = std::function<void(const QString &)>;
// Hands the text to the callback on the main thread and returns once it has run there.
void deliverStatus(const StatusCallback &onStatus, const QString &text);

bool needsSemanticAnalysis(const FCPAssetManifestRecord &record, const QString &workspacePath);

QList<QString> aliasSummaryFolders(const FCPAssetManifestRecord &record, const QString &workspacePath);
bool hasUsableAliasSummary(const FCPAssetManifestRecord &record, const QString &workspacePath,
                           const QString &summaryFolder, bool keyframesRequired);
// The last "FinalCutWorkspaces" folder above the workspace, when the workspace lies below it.
std::optional<QString> workspacesRoot(const QString &workspacePath);
std::optional<std::pair<QString, QString>> findStampedSummary(const QString &root, const QSet<QString> &excludedFolders,
                                                              const QStringList &acceptableMD5s, bool keyframesRequired);
std::optional<std::pair<QString, QString>> findStampedSummaryInOtherWorkspaces(const QString &root,
                                                                               const QString &workspacePath,
                                                                               const QStringList &acceptableMD5s,
                                                                               bool keyframesRequired);

bool reuseFromAliasFolders(const FCPAssetManifestRecord &record, const QString &workspacePath,
                           const QStringList &acceptableMD5s, const QString &mediaFile, const QString &contentMD5);
bool reuseFromWorkspaceSummaries(const FCPAssetManifestRecord &record, const QString &workspacePath,
                                 const QStringList &acceptableMD5s, const QString &mediaFile, const QString &contentMD5);
bool reuseFromOtherWorkspaces(const FCPAssetManifestRecord &record, const QString &workspacePath,
                              const QStringList &acceptableMD5s, const QString &mediaFile, const QString &contentMD5);

// Brings a current summary kept in a legacy alias folder into the record's own folder.
bool hydrateLegacySummary(const FCPAssetManifestRecord &record, const QString &workspacePath,
                          const QString &summaryFolder);

// Never throws: errors become Failed, cancellation Cancelled.
QCoro::Task<CacheCheckOutcome> checkCache(FCPAssetManifestRecord record, qint64 ordinal, qint64 total,
                                          QString workspacePath, StatusCallback onStatus,
                                          CancellationToken cancellation = {});
// At most 30 checks at once; results in completion order.
QCoro::Task<QList<CacheCheckResult>> runCacheChecks(QList<FCPAssetManifestRecord> records, qint64 total,
                                                    QString workspacePath, StatusCallback onStatus,
                                                    CancellationToken cancellation = {});

} // namespace SemanticPreflight

} // namespace quorvel
