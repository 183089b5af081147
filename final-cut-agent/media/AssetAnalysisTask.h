#pragma once

// One uploaded asset turned into its AI summary: the backend summarises every kind but video
// from its cloud copy; a video (normally its web proxy) is cut into chunks that the backend
// describes, with keyframes taken here. Up to four attempts, 1, 2 and 4 seconds apart; the task
// never throws.

#include "final-cut-agent/media/AssetUploadTask.h"
#include "final-cut-agent/media/SemanticPreflightInputs.h"

#include <QString>

#include <QCoroTask>

#include <variant>

namespace quorvel {

struct AnalysisOutcome {
    struct Failed {
        QString errorMessage;
    };
    struct Success {};
    struct Cancelled {};
    std::variant<Failed, Success, Cancelled> value;
};

struct AnalysisTaskResult {
    FCPAssetManifestRecord record;
    AnalysisOutcome outcome;
};

namespace SemanticPreflight {

QCoro::Task<AnalysisTaskResult> analyzeAssetWithRetry(UploadedAsset uploaded, qint64 total, SemanticPreflightInputs inputs);
// The client road for a video; throws what fails. The scratch folder beside the proxy is
// removed however it ends.
QCoro::Task<> analyzeVideoOnClient(UploadedAsset uploaded, SemanticPreflightInputs inputs);

} // namespace SemanticPreflight

} // namespace quorvel
