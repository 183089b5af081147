#pragma once

#include "Quorvel/editor/services/upload/AssetUploadPipelining.h"

#include <QList>

namespace quorvel {

// Pipeline stand-ins for the view model's asset lifecycles. Each scripts the batch runner only;
// admission and the state machine stay the wrapped real pipeline's. Their records only grow and
// take no lock: a suite runs one batch at a time through one of them.

// Resumes rehydrated assets without network or processing: every asset comes back uploaded (its
// own cloud URI, else "gs://quorvel-tests/rehydrate/<KEY>.png") and preprocessed, with a workspace
// summary persisted where it had none, and the handler hears one `preprocessingCompleted`.
class ScriptedRehydrationLifecyclePipeline : public ForwardingAssetUploadPipeline {
public:
    using ForwardingAssetUploadPipeline::ForwardingAssetUploadPipeline;
    QCoro::Task<QList<AssetModel>> runBatch(AssetUploadPipeline::BatchRun batch,
                                            QHash<QUuid, QString> *preferredNames) const override;

    static inline const QString cloudURIPrefix = QStringLiteral("gs://quorvel-tests/rehydrate/");
    static inline const QString persistedSummary = QStringLiteral("Persisted test summary");

    // Counted before any asset is looked at, so a run that fails is counted too.
    mutable qint64 invocationCount = 0;
    mutable QList<AssetUploadPipeline::UploadFlow> recordedFlows;
};

// Records whether each batch allowed partial failures and hands the batch back as it came: no
// stage runs and the handler is never called.
class AllowPartialFailuresRecordingPipeline : public ForwardingAssetUploadPipeline {
public:
    using ForwardingAssetUploadPipeline::ForwardingAssetUploadPipeline;
    QCoro::Task<QList<AssetModel>> runBatch(AssetUploadPipeline::BatchRun batch,
                                            QHash<QUuid, QString> *preferredNames) const override;

    mutable QList<bool> recordedAllowPartialFailures;
};

// Which single transition the stale pipeline reports per asset, and which copy it returns.
enum class ScriptedStaleAutoLifecycleMode { uploadCompleted, preprocessingCompleted, finalizeCompleted, persistenceOnlyFinalReturn };

// Gives every asset a stale cloud copy ("gs://quorvel-tests/stale/<KEY>.mov", video/quicktime)
// and reports one transition for it alone, as `mode` says; in the finalize modes the copy is
// renamed "stale-final-<first 8 of KEY>.mov" beside its file (nothing on disk moves).
class ScriptedStaleAutoLifecyclePipeline : public ForwardingAssetUploadPipeline {
public:
    ScriptedStaleAutoLifecyclePipeline(std::shared_ptr<AssetUploadPipeline> realPipeline, ScriptedStaleAutoLifecycleMode mode)
        : ForwardingAssetUploadPipeline(std::move(realPipeline)), mode(mode)
    {
    }
    QCoro::Task<QList<AssetModel>> runBatch(AssetUploadPipeline::BatchRun batch,
                                            QHash<QUuid, QString> *preferredNames) const override;

    static inline const QString summary = QStringLiteral("Pipeline test summary");
    const ScriptedStaleAutoLifecycleMode mode;
};

} // namespace quorvel
