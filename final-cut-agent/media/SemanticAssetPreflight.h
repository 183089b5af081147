#pragma once

// One semantic preflight run over a workspace: every ready media asset gets a current AI summary
// folder, reused where one exists, otherwise uploaded and analysed through the backend; then the
// manifest markdown's semantic blocks are rendered again. The run never fails its caller: it
// reports through status texts and counts.

#include "final-cut-agent/media/SemanticPreflightInputs.h"
#include "final-cut-agent/media/UploadAnalysisPipeline.h"

#include <QCoroTask>

#include <functional>

namespace quorvel {

struct FCPSemanticAssetPreflightSummary {
    qint64 checkedCount = 0;
    qint64 processedCount = 0;
    qint64 errorCount = 0;
    qint64 skippedCount = 0;

    bool operator==(const FCPSemanticAssetPreflightSummary &) const = default;
};

namespace SemanticPreflight {

// Runs the final rewrite of the manifest markdown, for a caller that serialises it with its
// other writers of the workspace files.
using ManifestWrite = std::function<QCoro::Task<>(std::function<void()> rewrite)>;

// Cancelling inputs.cancellation ends the work in flight as cancelled (counted nowhere); what
// finished stays and the rewrite still runs.
QCoro::Task<FCPSemanticAssetPreflightSummary> run(SemanticPreflightInputs inputs, ManifestWrite manifestWrite = {},
                                                  PipelineTasks tasks = PipelineTasks::standard());

} // namespace SemanticPreflight

} // namespace quorvel
