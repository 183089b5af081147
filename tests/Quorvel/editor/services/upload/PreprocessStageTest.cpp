/*
 * Checks how assets are preprocessed after their upload, with a scripted service that answers in
 * memory: which suggested names are taken, what is refused, what a summary must hold and how the
 * whole stage retries. The service logs one flag per call, so the length of that list serves as
 * the call count in the tests and as the call number handed to the answer hook. The fixture keeps
 * one plan coordinator, which the reserve callback and the tests share, so a test can ask
 * afterwards which name was reserved.
 */
#include "Quorvel/editor/services/asset-ingest/AssetPreprocessingServicing.h"
#include "Quorvel/editor/services/upload/AssetUploadPipeline.h"
#include "Quorvel/editor/services/upload/IngestionError.h"
#include "platform/foundation/UuidText.h"
#include "shared/process/FIFOPermitLimiter.h"
#include "shared/workspace-base/AssetManifestHelpers.h"

#include "UploadTestSupport.h"

namespace quorvel {
namespace {

using Pipeline = AssetUploadPipeline;
using testing::runTask;

// Answers like the backend's preprocessing: per asset a summary, a suggested name, and for a
// video one keyframe; `answer` lets a test change the reply of one call.
class ScriptedPreprocessing : public AssetPreprocessingServicing {
public:
    QList<bool> skipFlags;
    // Runs once per asset after the standard reply is filled in, so it can overwrite or clear any
    // field. Calls count from 1, because the flag is appended first, and all assets of one call
    // see the same number.
    std::function<void(int call, AssetPreprocessingResult &)> answer;

    QCoro::Task<QList<AssetPreprocessingResult>> preprocess(QList<AssetModel> assets, bool skipFilenameSuggestion) override
    {
        skipFlags.append(skipFilenameSuggestion);
        QList<AssetPreprocessingResult> results;
        for (const AssetModel &asset : assets) {
            AssetPreprocessingResult result;
            result.assetKey = uuidText(asset.assetKey);
            result.summary = QStringLiteral("A day at the beach.");
            result.humanReadableFileName = QStringLiteral("Beach Day.webm");
            if (asset.type == AssetModelType::video)
                result.keyframes = QList<AssetKeyframe>{{1.5, QStringLiteral("waves"), QByteArrayLiteral("png bytes")}};
            if (answer)
                answer(skipFlags.size(), result);
            results.append(result);
        }
        co_return results;
    }
};

class PreprocessStageTest : public testing::UploadFixture {
protected:
    // Fills in the scripted service and leaves out the limiter unless a test passes one, so only
    // the stage test has permits to count.
    Pipeline pipeline(std::shared_ptr<FIFOPermitLimiter> limiter = {})
    {
        return Pipeline(Pipeline::Services{{}, {}, service, std::move(limiter), {}, 0.0, std::nullopt});
    }
    // Makes a record that counts as uploaded because its gcsUri is set; no file is written at
    // fileURL here. The staged path has a prefix that the name fields lack, so a name read off the
    // path would not meet the expectations.
    AssetModel uploaded(AssetModelType type, const QString &name,
                        AssetModel::ImportMethod method = AssetModel::ImportMethod::filePicker)
    {
        AssetModel fields;
        fields.assetKey = QUuid::createUuid();
        fields.type = type;
        fields.importMethod = method;
        fields.fileURL = QUrl::fromLocalFile(stagingFolder() + QStringLiteral("/abcd-") + name);
        fields.originalFileName = name;
        fields.humanReadableFileName = name;
        fields.gcsUri = QStringLiteral("gs://bucket/") + name;
        return AssetModel::make(fields);
    }
    // The returned callback captures the fixture and must not outlive it. It goes to the shared
    // coordinator, so what it reserves can still be looked up after the stage has ended.
    Pipeline::ReservePlan reserve()
    {
        return [this](QList<AssetModel> assets) -> QCoro::Task<FinalizationPlan> {
            QCoro::Task<FinalizationPlan> planning = plans.reservePlan(std::move(assets));
            co_return co_await std::move(planning);
        };
    }
    // The summary directory is derived from the published path, for example image/Sunset.png, and
    // lies under the project's workspace directory.
    QString summaryFile(const QString &subdir, const QString &name)
    {
        return AppDataPaths::workspaceDirectory(project) + QLatin1Char('/')
            + AssetWorkspacePaths::summaryDirectory(subdir + QLatin1Char('/') + name) + QStringLiteral("/summary.txt");
    }

    // Shared with the pipelines, so a test can still change the answer or read the flags after a
    // pipeline has been built.
    std::shared_ptr<ScriptedPreprocessing> service = std::make_shared<ScriptedPreprocessing>();
    FinalizationPlanCoordinator plans{[this](QList<AssetModel> assets) -> QCoro::Task<FinalizationPlan> {
        co_return Pipeline::buildFinalizationPlan(assets, project, true);
    }};
};

TEST_F(PreprocessStageTest, SuggestedNamesAreTakenUnlessTheAssetKeepsItsOwn)
{
    const AssetModel picked = uploaded(AssetModelType::video, QStringLiteral("IMG_1.MOV"));
    const AssetModel generated = uploaded(AssetModelType::image, QStringLiteral("gen.png"), AssetModel::ImportMethod::generated);
    QHash<QUuid, QString> names;
    const auto [assets, results] =
        runTask(pipeline().preprocessWithResults({picked, generated}, Pipeline::UploadFlow::user, &names, {}));
    // One picked asset in the batch is enough to ask for suggestions. The later call, which holds
    // nothing but the generated asset, sets the flag to true.
    EXPECT_EQ(service->skipFlags, QList<bool>{false});
    EXPECT_EQ(results.size(), 2);
    // The stem comes from the suggestion and the extension from the asset, in lower case: "Beach
    // Day.webm" for IMG_1.MOV gives "Beach Day.mov".
    EXPECT_EQ(assets[0].humanReadableFileName, QStringLiteral("Beach Day.mov"));
    EXPECT_EQ(names.value(picked.assetKey), QStringLiteral("Beach Day.mov"));
    // The service suggested a name for this asset too, but a generated one keeps its own and adds
    // no entry to the map.
    EXPECT_EQ(assets[1].humanReadableFileName, QStringLiteral("gen.png"));
    EXPECT_FALSE(names.contains(generated.assetKey));
    // Media assets wait for their summaries.
    EXPECT_EQ(assets[0].preprocessingCompleted, false);

    runTask(pipeline().preprocessWithResults({generated}, Pipeline::UploadFlow::user, &names, {}));
    EXPECT_EQ(service->skipFlags.last(), true);
}

TEST_F(PreprocessStageTest, WhatPreprocessingRefuses)
{
    // A caption passes even without a preprocessing service, and comes back marked as completed.
    const AssetModel caption = uploaded(AssetModelType::caption, QStringLiteral("words.srt"));
    const Pipeline without(Pipeline::Services{});
    EXPECT_EQ(runTask(without.preprocessWithResults({caption}, Pipeline::UploadFlow::user, nullptr, {})).first.first()
                  .preprocessingCompleted,
              true);
    // Gives the description of an IngestionError, or an empty string if nothing was thrown. Any
    // other exception passes through and fails the test.
    const auto failure = [&](const Pipeline &subject, const AssetModel &asset) {
        try {
            runTask(subject.preprocessWithResults({asset}, Pipeline::UploadFlow::user, nullptr, {}));
        } catch (const IngestionError &error) {
            return error.description();
        }
        return QString();
    };
    const AssetModel video = uploaded(AssetModelType::video, QStringLiteral("clip.mp4"));
    EXPECT_EQ(failure(without, video), QStringLiteral("Asset preprocessing is unavailable. Please retry."));
    // The URI is cleared on a copy, since the original is used again for the last refusal.
    AssetModel notUploaded = video;
    notUploaded.gcsUri.reset();
    EXPECT_EQ(failure(pipeline(), notUploaded),
              QStringLiteral("Asset preprocessing failed: Preprocess received asset(s) without gcsUri. This violates "
                             "the upload contract."));
    // One trailing blank is enough for the result to go unmatched, because the key is not trimmed
    // at this step. writeWorkspaceSummaries, tested below, does accept a key with a blank in
    // front.
    service->answer = [](int, AssetPreprocessingResult &result) { result.assetKey = *result.assetKey + QLatin1Char(' '); };
    EXPECT_EQ(failure(pipeline(), video),
              QStringLiteral("Asset preprocessing failed: Missing preprocessing result for asset ") + uuidText(video.assetKey));
    // Only the last refusal got as far as the service; the asset without gcsUri was turned down
    // before any call.
    EXPECT_TRUE(service->skipFlags.size() == 1);
}

TEST_F(PreprocessStageTest, SummariesMustHoldWhatTheTypeNeeds)
{
    struct Case {
        AssetModelType type;
        bool summary;
        bool keyframes;
        // Expected text without the common prefix, where %1 takes the asset key. Empty means the
        // result must be accepted.
        QString error;
    };
    // Audio is content with a summary, a video fails despite having one because its keyframes are
    // missing, an image fails without a summary, and a caption needs neither.
    const Case cases[] = {
        {AssetModelType::audio, true, false, {}},
        {AssetModelType::video, true, false, QStringLiteral("Expected keyframe metadata for asset %1 but no keyframe metadata artifact was written.")},
        {AssetModelType::image, false, false, QStringLiteral("Expected summary.txt for asset %1 but no summary artifact was written.")},
        {AssetModelType::caption, false, false, {}},
    };
    for (const Case &c : cases) {
        const AssetModel asset = uploaded(c.type, QStringLiteral("item.bin"));
        AssetPreprocessingResult result;
        result.assetKey = QStringLiteral(" ") + uuidText(asset.assetKey); // blanks are forgiven here
        if (c.summary)
            result.summary = QStringLiteral("words");
        QString error;
        try {
            const QList<AssetModel> written = pipeline().writeWorkspaceSummaries(
                {asset}, {result}, project, {{asset.assetKey, QStringLiteral("item.bin")}});
            EXPECT_EQ(written.first().preprocessingCompleted, true);
        } catch (const IngestionError &failure) {
            error = failure.description();
        }
        // An accepted result leaves the error empty, so this one comparison covers success and
        // refusal alike.
        EXPECT_EQ(error, c.error.isEmpty() ? QString()
                                           : QStringLiteral("Asset preprocessing failed: ") + c.error.arg(uuidText(asset.assetKey)))
            << coding::toRaw(c.type).toStdString();
    }
}

TEST_F(PreprocessStageTest, TheStageWritesSummariesUnderTheReservedNameAndRetriesFromTheLatestRecord)
{
    // With a single permit, the count must be back at zero after both attempts, so neither the
    // failed nor the successful one may keep it.
    const auto limiter = std::make_shared<FIFOPermitLimiter>(1);
    const AssetModel picked = uploaded(AssetModelType::image, QStringLiteral("IMG_7.png"));
    service->answer = [](int call, AssetPreprocessingResult &result) {
        result.humanReadableFileName = QStringLiteral("Sunset.png");
        if (call == 1)
            result.summary.reset(); // the first attempt fails when its summary is checked
    };
    // The caller asks for holiday.png, but the service's suggestion wins: the returned name, the
    // summary folder and the reservation all say Sunset.png.
    const Pipeline::AssetRunResult result = runTask(pipeline(limiter).runPreprocessStage(
        picked, Pipeline::UploadFlow::user, project, QStringLiteral("holiday.png"), reserve(), {}, {}));
    // The summary check belongs to the retried part, so its failure leads to a new service call
    // and not just to a second write.
    EXPECT_EQ(service->skipFlags.size(), 2);
    EXPECT_EQ(limiter->activeCount(), 0);
    EXPECT_EQ(result.preferredName, QStringLiteral("Sunset.png"));
    EXPECT_EQ(result.asset.preprocessingCompleted, true);
    EXPECT_TRUE(result.asset.hasCompleteWorkspaceSummary());
    EXPECT_TRUE(QFileInfo::exists(summaryFile(QStringLiteral("image"), QStringLiteral("Sunset.png"))));
    // The name reserved here is the one finalisation gets.
    EXPECT_EQ(runTask(plans.reservePlan({result.asset})).resolvedFileNamesByAssetKey.value(picked.assetKey),
              QStringLiteral("Sunset.png"));
}

} // namespace
} // namespace quorvel
