/*
 * Declares the seam between code that runs asset lifecycles and the pipeline that carries them
 * out. Callers hold the abstract type; the forwarding class fills in each operation by delegating
 * to a pipeline it co-owns, and can serve as a base where just some operations are replaced. The
 * evaluation answers at once, while the other operations return QCoro tasks that have to be
 * awaited for their asset lists.
 */
#pragma once

#include "Quorvel/editor/services/upload/AssetUploadPipeline.h"

#include <memory>

namespace quorvel {

// The operations through which the project view model runs asset lifecycles: admission into
// staging, the batch runner and the whole admit-and-run path, with the state machine's pure
// evaluation beside them. The application's own is the real pipeline (ForwardingAssetUploadPipeline);
// a self-test run may put a scripted one in its place.
class AssetUploadPipelining {
public:
    // Virtual so that deleting an implementation through a pointer to this interface also runs the
    // derived destructor, which in the forwarding class releases its share of the pipeline.
    virtual ~AssetUploadPipelining() = default;

    virtual AssetUploadPipeline::StateMachineEvaluation evaluateStateMachine(AssetUploadPipeline::UploadFlow flow,
                                                                             const QList<AssetModel> &assets) const = 0;
    // preferredNames and refusals are plain pointers without ownership. The work may still be
    // running after the call returns, so their targets should live until the task has completed.
    // Leaving out refusals passes null.
    virtual QCoro::Task<QList<AssetModel>> copyToLocalStorage(QList<QUrl> sources, QUuid projectId,
                                                              AssetUploadPipeline::UploadFlow flow,
                                                              std::optional<QHash<QUrl, AssetModelType>> assetTypeMap,
                                                              AssetModel::ImportMethod importMethod,
                                                              QHash<QUuid, QString> *preferredNames,
                                                              CancellationToken cancellation,
                                                              QStringList *refusals = nullptr) const = 0;
    virtual QCoro::Task<QList<AssetModel>> runBatch(AssetUploadPipeline::BatchRun batch,
                                                    QHash<QUuid, QString> *preferredNames) const = 0;
    virtual QCoro::Task<QList<AssetModel>> admit(QList<QUrl> sources, QUuid projectId, AssetUploadPipeline::UploadFlow flow,
                                                 AssetUploadPipeline::IngestProgressHandler progressHandler,
                                                 std::optional<QHash<QUrl, AssetModelType>> assetTypeMap,
                                                 AssetModel::ImportMethod importMethod, bool allowPartialFailures,
                                                 CancellationToken cancellation) const = 0;
};

// Every operation is the wrapped pipeline's own. A stand-in that scripts only some of them
// derives from this and keeps the rest real.
class ForwardingAssetUploadPipeline : public AssetUploadPipelining {
public:
    // The initialiser names the member outside the parentheses and the parameter inside them. The
    // pointer must not be null, since the three task operations dereference it without a check.
    explicit ForwardingAssetUploadPipeline(std::shared_ptr<AssetUploadPipeline> realPipeline)
        : realPipeline(std::move(realPipeline))
    {
    }

    AssetUploadPipeline::StateMachineEvaluation evaluateStateMachine(AssetUploadPipeline::UploadFlow flow,
                                                                     const QList<AssetModel> &assets) const override;
    // C++ picks a default argument by the static type of the call, not by the override that runs.
    // The null default for refusals is therefore repeated here and has to stay equal to the
    // interface's.
    QCoro::Task<QList<AssetModel>> copyToLocalStorage(QList<QUrl> sources, QUuid projectId,
                                                      AssetUploadPipeline::UploadFlow flow,
                                                      std::optional<QHash<QUrl, AssetModelType>> assetTypeMap,
                                                      AssetModel::ImportMethod importMethod,
                                                      QHash<QUuid, QString> *preferredNames,
                                                      CancellationToken cancellation,
                                                      QStringList *refusals = nullptr) const override;
    QCoro::Task<QList<AssetModel>> runBatch(AssetUploadPipeline::BatchRun batch,
                                            QHash<QUuid, QString> *preferredNames) const override;
    QCoro::Task<QList<AssetModel>> admit(QList<QUrl> sources, QUuid projectId, AssetUploadPipeline::UploadFlow flow,
                                         AssetUploadPipeline::IngestProgressHandler progressHandler,
                                         std::optional<QHash<QUrl, AssetModelType>> assetTypeMap,
                                         AssetModel::ImportMethod importMethod, bool allowPartialFailures,
                                         CancellationToken cancellation) const override;

    // Shared ownership keeps the pipeline alive at least as long as this object. Being const, it
    // cannot be pointed at another pipeline later, and the class cannot be assigned.
    const std::shared_ptr<AssetUploadPipeline> realPipeline;
};

} // namespace quorvel
