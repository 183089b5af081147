#pragma once

// The panel's rows of asset analysis: one row per media asset and Final Cut event, with the
// state of its AI analysis and a short explanation.

#include "final-cut-agent/media/EventAssetPreprocessingPolicy.h"

#include <QList>
#include <QString>

#include <optional>

namespace quorvel {

struct FCPSemanticAssetAnalysisItem {
    QString id;
    QString displayName;
    QString relativePath;
    QString assetKind;
    bool isAnalyzed = false;
    bool isSkipped = false;
    QString assetPreprocessingStatus;
    QString statusLabel;
    QString detailText;
    std::optional<QString> summaryPath;
    std::optional<QString> eventName;
    std::optional<QString> eventPath;

    bool operator==(const FCPSemanticAssetAnalysisItem &) const = default;
};

namespace SemanticPreflight {

// Throws the manifest's read or decode error; nothing else fails. With hydrate, current
// summaries kept in legacy folders are brought in first (and ASSET_MANIFEST.md rewritten):
// callers asking for that run it on the workspace's manifest queue, as every write.
QList<FCPSemanticAssetAnalysisItem> assetAnalysisItems(const QString &workspacePath, bool hydrateLegacySummaries,
                                                       const QuorvelFCPEventAssetPreprocessingState &policy);

// The message line of an error summary; nothing when there is none.
std::optional<QString> recordedSummaryError(const QString &summaryPath);

} // namespace SemanticPreflight

} // namespace quorvel
