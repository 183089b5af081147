#include "Quorvel/editor/harness/doubles/RehydrationPipelineDoubles.h"

#include "Quorvel/editor/harness/doubles/UploadPipelineDoubles.h"
#include "platform/foundation/UuidText.h"

#include <QDir>
#include <QFileInfo>

namespace quorvel {

namespace {

using Event = AssetUploadPipeline::TransitionEvent;

QHash<QUuid, QString> batchNames(const QHash<QUuid, QString> *preferredNames)
{
    return preferredNames ? *preferredNames : QHash<QUuid, QString>{};
}

} // namespace

QCoro::Task<QList<AssetModel>> ScriptedRehydrationLifecyclePipeline::runBatch(AssetUploadPipeline::BatchRun batch,
                                                                              QHash<QUuid, QString> *preferredNames) const
{
    ++invocationCount;
    recordedFlows.append(batch.flow);
    const QHash<QUuid, QString> names = batchNames(preferredNames);

    QList<AssetModel> results;
    for (const AssetModel &asset : std::as_const(batch.assets)) {
        const bool hasCloudCopy = asset.gcsUri && !asset.gcsUri->trimmed().isEmpty();
        TestAssetCopyOverrides overrides;
        overrides.gcsUri = hasCloudCopy ? *asset.gcsUri : cloudURIPrefix + uuidText(asset.assetKey) + QStringLiteral(".png");
        overrides.preprocessingCompleted = true;
        const AssetModel copy = makeTestAssetCopy(asset, overrides);
        if (!copy.hasCompleteWorkspaceSummary())
            persistTestWorkspaceSummary(batch.projectId, copy, persistedSummary);
        results.append(copy);
    }
    if (!batch.onTransition)
        co_return results;

    AssetUploadPipeline::LifecycleTransitionNotice notice;
    notice.event = Event::preprocessingCompleted;
    notice.flow = batch.flow;
    notice.assets = results;
    notice.fileNamesByAssetKey = names;
    notice.evaluation = evaluateStateMachine(batch.flow, results);
    QCoro::Task<> handling = batch.onTransition(std::move(notice));
    co_await std::move(handling);
    co_return results;
}

QCoro::Task<QList<AssetModel>> AllowPartialFailuresRecordingPipeline::runBatch(AssetUploadPipeline::BatchRun batch,
                                                                               QHash<QUuid, QString> *) const
{
    recordedAllowPartialFailures.append(batch.allowPartialFailures);
    co_return batch.assets;
}

QCoro::Task<QList<AssetModel>> ScriptedStaleAutoLifecyclePipeline::runBatch(AssetUploadPipeline::BatchRun batch,
                                                                            QHash<QUuid, QString> *preferredNames) const
{
    using Mode = ScriptedStaleAutoLifecycleMode;
    const QHash<QUuid, QString> names = batchNames(preferredNames);
    QList<AssetModel> output;
    for (const AssetModel &asset : std::as_const(batch.assets)) {
        const QString key = uuidText(asset.assetKey);
        TestAssetCopyOverrides uploadedFields;
        uploadedFields.gcsUri = QStringLiteral("gs://quorvel-tests/stale/") + key + QStringLiteral(".mov");
        uploadedFields.mimeType = QStringLiteral("video/quicktime");
        const AssetModel uploaded = makeTestAssetCopy(asset, uploadedFields);
        TestAssetCopyOverrides preprocessedFields;
        preprocessedFields.preprocessingCompleted = true;
        const AssetModel preprocessed = makeTestAssetCopy(uploaded, preprocessedFields);

        const QString finalName = QStringLiteral("stale-final-") + key.left(8) + QStringLiteral(".mov");
        const auto finalized = [&] {
            TestAssetCopyOverrides finalFields;
            finalFields.fileURL = QUrl::fromLocalFile(QFileInfo(asset.filePath()).dir().filePath(finalName));
            finalFields.humanReadableFileName = finalName;
            return makeTestAssetCopy(preprocessed, finalFields);
        };

        std::optional<Event> event;
        AssetModel chosen;
        switch (mode) {
        case Mode::uploadCompleted:
            chosen = uploaded;
            event = Event::uploadCompleted;
            break;
        case Mode::preprocessingCompleted:
            chosen = preprocessed;
            event = Event::preprocessingCompleted;
            break;
        case Mode::finalizeCompleted:
            chosen = finalized();
            event = Event::finalizeCompleted;
            break;
        case Mode::persistenceOnlyFinalReturn:
            chosen = finalized();
            break;
        }
        output.append(chosen);
        if (!event || !batch.onTransition)
            continue;

        AssetUploadPipeline::LifecycleTransitionNotice notice;
        notice.event = *event;
        notice.flow = batch.flow;
        notice.assets = {chosen};
        if (*event != Event::uploadCompleted)
            notice.preprocessingResults = {makeTestPreprocessingResult(chosen, summary)};
        notice.fileNamesByAssetKey = names;
        notice.evaluation = evaluateStateMachine(batch.flow, notice.assets);
        QCoro::Task<> handling = batch.onTransition(std::move(notice));
        co_await std::move(handling);
    }
    co_return output;
}

} // namespace quorvel
