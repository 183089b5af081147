#pragma once

// The cache misses of a preflight run, uploaded and analysed as one pipeline: an analysis
// starts as soon as its upload has finished, with at most 24 uploads and 50 analyses in flight.

#include "final-cut-agent/media/AssetAnalysisTask.h"
#include "final-cut-agent/media/AssetUploadTask.h"
#include "final-cut-agent/media/SemanticPreflightInputs.h"

#include <QList>

#include <QCoroTask>

#include <functional>
#include <utility>

namespace quorvel {

namespace SemanticPreflight {

inline constexpr int maxUploadsInFlight = 24;
inline constexpr int maxAnalysesInFlight = 50;

// The two bodies the pipeline runs per asset; tests put in their own to watch the scheduling.
struct PipelineTasks {
    std::function<QCoro::Task<UploadedAsset>(CacheMissAsset, qint64, SemanticPreflightInputs)> upload;
    std::function<QCoro::Task<AnalysisTaskResult>(UploadedAsset, qint64, SemanticPreflightInputs)> analyze;

    static PipelineTasks standard();
};

// Never throws. Gives (succeeded analyses, failed assets); every failed asset gets an error summary.
QCoro::Task<std::pair<qint64, qint64>> runUploadAndAnalysisPipeline(QList<CacheMissAsset> misses, qint64 total,
                                                                    SemanticPreflightInputs inputs,
                                                                    PipelineTasks tasks = PipelineTasks::standard());

} // namespace SemanticPreflight

} // namespace quorvel
