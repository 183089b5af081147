/*
 * Puts the pipelining interface in front of the real upload pipeline without adding behaviour:
 * arguments go in and the real result or task comes back. Arguments taken by value are moved on,
 * while the raw pointers pass through untouched.
 */
#include "Quorvel/editor/services/upload/AssetUploadPipelining.h"

namespace quorvel {

AssetUploadPipeline::StateMachineEvaluation ForwardingAssetUploadPipeline::evaluateStateMachine(
    AssetUploadPipeline::UploadFlow flow, const QList<AssetModel> &assets) const
{
    // A static call: the evaluation needs only the flow and the assets, so it never touches
    // realPipeline.
    return AssetUploadPipeline::evaluateStateMachine(flow, assets);
}

// The real pipeline's tasks hold only what they were given; the pipeline itself is kept by the
// caller for as long as it awaits them.
QCoro::Task<QList<AssetModel>> ForwardingAssetUploadPipeline::copyToLocalStorage(
    QList<QUrl> sources, QUuid projectId, AssetUploadPipeline::UploadFlow flow,
    std::optional<QHash<QUrl, AssetModelType>> assetTypeMap, AssetModel::ImportMethod importMethod,
    QHash<QUuid, QString> *preferredNames, CancellationToken cancellation, QStringList *refusals) const
{
    // The task is returned rather than awaited, so this is a plain function and adds no coroutine
    // frame of its own.
    return realPipeline->copyToLocalStorage(std::move(sources), projectId, flow, std::move(assetTypeMap), importMethod,
                                            preferredNames, std::move(cancellation), refusals);
}

QCoro::Task<QList<AssetModel>> ForwardingAssetUploadPipeline::runBatch(AssetUploadPipeline::BatchRun batch,
                                                                       QHash<QUuid, QString> *preferredNames) const
{
    // The batch is moved, so after this call the real pipeline holds the only copy made for the
    // parameter.
    return realPipeline->runBatch(std::move(batch), preferredNames);
}

QCoro::Task<QList<AssetModel>> ForwardingAssetUploadPipeline::admit(
    QList<QUrl> sources, QUuid projectId, AssetUploadPipeline::UploadFlow flow,
    AssetUploadPipeline::IngestProgressHandler progressHandler, std::optional<QHash<QUrl, AssetModelType>> assetTypeMap,
    AssetModel::ImportMethod importMethod, bool allowPartialFailures, CancellationToken cancellation) const
{
    return realPipeline->admit(std::move(sources), projectId, flow, std::move(progressHandler), std::move(assetTypeMap),
                               importMethod, allowPartialFailures, std::move(cancellation));
}

} // namespace quorvel
