/*
 * Moves files into a real workspace and checks where they land, what happens when a name is taken
 * meanwhile and how a cancelled run is undone. Some tests go through finalize(), which takes names
 * from a coordinator and may plan again; others call finalizeToWorkspace with the names already
 * decided. Timing is controlled, not left to chance: a hook between planning and moving writes the
 * rival file, and a zero-delay timer acts when the event loop first turns.
 */
#include "Quorvel/editor/services/upload/AssetUploadPipeline.h"
#include "Quorvel/editor/services/upload/IngestionError.h"
#include "platform/foundation/CancelledError.h"

#include "UploadTestSupport.h"
#include "tests/testkit/FileContents.h"

#include <QTimer>

namespace quorvel {
namespace {

using Pipeline = AssetUploadPipeline;
using testing::runTask;
using testing::taskError;

// Files placed into a real workspace; the plans come from the real plan builder.
class FinalizeStageTest : public testing::UploadFixture {
protected:
    // The storage address and the completed flag make the record look as if upload and
    // preprocessing were done, which leaves finalizing as the remaining step.
    AssetModel record(AssetModelType type, const QString &path, const QString &name,
                      AssetModel::ImportMethod method = AssetModel::ImportMethod::filePicker)
    {
        AssetModel fields;
        fields.assetKey = QUuid::createUuid();
        fields.type = type;
        fields.importMethod = method;
        fields.fileURL = QUrl::fromLocalFile(path);
        fields.humanReadableFileName = name;
        fields.gcsUri = QStringLiteral("gs://bucket/") + name;
        fields.preprocessingCompleted = true;
        return AssetModel::make(fields);
    }
    // A private copy in the staging folder, as admission leaves it.
    AssetModel staged(const QString &name, const QByteArray &bytes, AssetModelType type = AssetModelType::image)
    {
        // The random prefix keeps two staged files of one name apart; the first test stages
        // "clip.png" more than once.
        const QString path = stagingFolder() + QStringLiteral("/") + QUuid::createUuid().toString(QUuid::WithoutBraces) + QLatin1Char('-') + name;
        testing::writeBytes(path, bytes);
        return record(type, path, name);
    }
    // Writes the file straight into its kind folder, so the asset starts out inside the workspace.
    // The folder "audio" gives an audio asset; any other folder gives an image.
    AssetModel published(const QString &subdir, const QString &name, const QByteArray &bytes,
                         AssetModel::ImportMethod method = AssetModel::ImportMethod::filePicker)
    {
        const AssetModelType type = subdir == u"audio" ? AssetModelType::audio : AssetModelType::image;
        return record(type, testing::writeBytes(workspaceFile(subdir, name), bytes), name, method);
    }
    QString workspaceFile(const QString &subdir, const QString &name) const
    {
        return QDir(assetsFolder()).filePath(subdir + QLatin1Char('/') + name);
    }
    // The batch's coordinator; `afterPlanning` runs once a plan is built, before it is handed out.
    std::shared_ptr<FinalizationPlanCoordinator> coordinator(std::function<void(int call)> afterPlanning = {})
    {
        // The counter sits behind a shared pointer, so copies of the builder count together and
        // the lambda needs no `mutable`. The hook gets 0 for the first plan.
        return std::make_shared<FinalizationPlanCoordinator>(
            [this, afterPlanning, calls = std::make_shared<int>(0)](QList<AssetModel> assets) -> QCoro::Task<FinalizationPlan> {
                FinalizationPlan plan = Pipeline::buildFinalizationPlan(assets, project, true);
                // The plan is finished at this point, so a file the hook writes is missing from
                // it. That is how a test makes a name go stale between planning and moving.
                if (afterPlanning)
                    afterPlanning((*calls)++);
                co_return plan;
            });
    }
    // The closure shares ownership of the coordinator, which keeps it alive as long as the stage
    // holds the callback.
    static Pipeline::ReservePlan reserving(std::shared_ptr<FinalizationPlanCoordinator> plans)
    {
        return [plans](QList<AssetModel> assets) { return plans->reservePlan(std::move(assets)); };
    }
    // The coordinator goes in twice: wrapped, as the source of names, and directly, so that the
    // stage can drop a reservation that turned out stale. With no shouldRetry given, the stage
    // plans again after a stale name, which the test of a taken name relies on.
    QCoro::Task<AssetModel> finalize(const AssetModel &asset, std::shared_ptr<FinalizationPlanCoordinator> plans,
                                     Pipeline::ShouldRetry shouldRetry = {})
    {
        return pipeline.runFinalizeStage(asset, Pipeline::UploadFlow::user, project, asset.humanReadableFileName,
                                         reserving(plans), plans, {}, std::move(shouldRetry), {});
    }

    // The service pointers are left empty, since these tests need no upload, cache or
    // preprocessing: finalizing works from the files and the plan.
    const Pipeline pipeline{Pipeline::Services{{}, {}, {}, {}, {}, 0.0, std::nullopt}};
};

TEST_F(FinalizeStageTest, AssetsWantingOneNameGetItAndTheNextFree)
{
    const auto plans = coordinator();
    const AssetModel first = runTask(finalize(staged(QStringLiteral("clip.png"), "first"), plans));
    const AssetModel second = runTask(finalize(staged(QStringLiteral("clip.png"), "second"), plans));
    EXPECT_EQ(first.filePath(), workspaceFile(QStringLiteral("image"), QStringLiteral("clip.png")));
    EXPECT_EQ(second.filePath(), workspaceFile(QStringLiteral("image"), QStringLiteral("clip_1.png")));
    EXPECT_EQ(quorvel::testing::fileBytes(second.filePath()), "second");
    EXPECT_TRUE(first.runtimeCheckpointState.finalized);
    // The size is kept as text; "first" has five bytes.
    EXPECT_EQ(first.metadata->value(QStringLiteral("fileSizeBytes")), QStringLiteral("5"));
    EXPECT_TRUE(namesIn(stagingFolder()).isEmpty());
}

TEST_F(FinalizeStageTest, AFileThatTakesTheReservedNameAfterPlanningSurvivesAndTheAssetLandsUnderAnother)
{
    const QString taken = workspaceFile(QStringLiteral("image"), QStringLiteral("clip.png"));
    // Spoils the first plan only. The move then finds clip.png taken, the reservation is dropped,
    // and the second plan sees the rival on disk and picks clip_1.png.
    const auto plans = coordinator([&](int call) {
        if (call == 0)
            testing::writeBytes(taken, "someone else's");
    });
    const AssetModel placed = runTask(finalize(staged(QStringLiteral("clip.png"), "ours"), plans));
    EXPECT_EQ(placed.filePath(), workspaceFile(QStringLiteral("image"), QStringLiteral("clip_1.png")));
    EXPECT_EQ(quorvel::testing::fileBytes(placed.filePath()), "ours");
    EXPECT_EQ(quorvel::testing::fileBytes(taken), "someone else's");

    // Without a retry the attempt's error says why, and the reservation is dropped all the same.
    const QString takenAgain = workspaceFile(QStringLiteral("image"), QStringLiteral("photo.png"));
    const auto others = coordinator([&](int call) {
        if (call == 0)
            testing::writeBytes(takenAgain, "theirs");
    });
    const AssetModel photo = staged(QStringLiteral("photo.png"), "ours");
    // Answers no to the retry, so the error of the first attempt reaches the caller instead of
    // leading to a new plan.
    const auto never = [](QList<AssetModel>) -> QCoro::Task<bool> { co_return false; };
    const auto stale = taskError<IngestionError>(finalize(photo, others, never));
    ASSERT_TRUE(stale);
    EXPECT_TRUE(stale->reason().startsWith(QStringLiteral("[stale-resolved-final-name] Resolved final name 'photo.png'")));
    // A name still reserved would come back as photo.png even with a rival on disk, so photo_1.png
    // shows that the reservation is gone.
    EXPECT_EQ(runTask(others->reservePlan({photo})).resolvedFileNamesByAssetKey.value(photo.assetKey),
              QStringLiteral("photo_1.png"));
    EXPECT_EQ(quorvel::testing::fileBytes(takenAgain), "theirs");
    // The staged copy survives the failed attempt and is there for another one.
    EXPECT_TRUE(QFile::exists(photo.filePath()));
}

TEST_F(FinalizeStageTest, WhereEachAssetEndsUp)
{
    // Finalizes one asset without a coordinator. An empty `resolved` adds no entry to the map of
    // reserved names, and the preferred name then decides; an empty `preferred` is passed on as it
    // is.
    const auto placedBy = [&](const AssetModel &asset, const QString &resolved, const QString &preferred = {}) {
        QHash<QUuid, QString> resolvedNames;
        if (!resolved.isEmpty())
            resolvedNames.insert(asset.assetKey, resolved);
        return pipeline.finalizeToWorkspace({asset}, project, {}, true, {{asset.assetKey, preferred}}, resolvedNames);
    };

    // A file already at its final place stays, its content untouched.
    const AssetModel inPlace = published(QStringLiteral("image"), QStringLiteral("a.png"), "a");
    EXPECT_EQ(runTask(placedBy(inPlace, QStringLiteral("a.png"))).first().filePath(), inPlace.filePath());
    EXPECT_EQ(quorvel::testing::fileBytes(inPlace.filePath()), "a");

    // A recording keeps its path whatever name was reserved.
    const AssetModel recording =
        published(QStringLiteral("audio"), QStringLiteral("take.m4a"), "voice", AssetModel::ImportMethod::microphone);
    EXPECT_EQ(runTask(placedBy(recording, QStringLiteral("other.m4a"))).first().filePath(), recording.filePath());

    // A preferred name without an extension takes the source's; an empty reserved one is no reservation.
    const AssetModel scene = staged(QStringLiteral("x.png"), "scene");
    EXPECT_EQ(runTask(placedBy(scene, QString(), QStringLiteral("scene"))).first().filePath(),
              workspaceFile(QStringLiteral("image"), QStringLiteral("scene.png")));

    // A kind folder that is a link stays a link: nothing is placed through it, and the asset
    // stays in staging with a clear reason.
    testing::ScratchDir elsewhere;
    const QDir assets(assetsFolder());
    // rmdir succeeds only on an empty folder, and the name has to be free before the link can be
    // made.
    ASSERT_TRUE(assets.rmdir(QStringLiteral("sticker")));
    ASSERT_TRUE(QFile::link(elsewhere.path(), assets.filePath(QStringLiteral("sticker"))));
    const AssetModel sticker = staged(QStringLiteral("s.png"), "sticker", AssetModelType::sticker);
    const auto linked = taskError<IngestionError>(placedBy(sticker, QStringLiteral("s.png")));
    ASSERT_TRUE(linked);
    EXPECT_TRUE(linked->reason().startsWith(QStringLiteral("The workspace's \"sticker\" folder is a symbolic link")))
        << linked->reason().toStdString();
    EXPECT_TRUE(namesIn(elsewhere.path()).isEmpty());
    EXPECT_TRUE(QFileInfo(assets.filePath(QStringLiteral("sticker"))).isSymLink());
    EXPECT_EQ(quorvel::testing::fileBytes(sticker.filePath()), "sticker");

    // A source that is gone with nothing at its destination is reported lost.
    const AssetModel lost = staged(QStringLiteral("lost.png"), "lost");
    // Both halves of the expected message hold: the source is removed here, and no lost.png was
    // ever written to the image folder.
    QFile::remove(lost.filePath());
    const auto missing = taskError<IngestionError>(placedBy(lost, QString(), QStringLiteral("lost.png")));
    ASSERT_TRUE(missing);
    EXPECT_TRUE(missing->reason().startsWith(QStringLiteral("Source file no longer exists and destination is not present")));
}

TEST_F(FinalizeStageTest, CancellingDuringFinalizeUndoesTheMovesMadeSoFar)
{
    const AssetModel renamed = published(QStringLiteral("image"), QStringLiteral("old.png"), "renamed");
    const AssetModel fromStaging = staged(QStringLiteral("new.png"), "staged");
    const QString clipPath = stagingFolder() + QStringLiteral("/clip-source.mp4");
    testing::makeClip(clipPath, 64, 36, 1.0);
    // Comes last in the list passed below, so the two plain moves are already done when publishing
    // the clip first gives the event loop a turn.
    const AssetModel video = record(AssetModelType::video, clipPath, QStringLiteral("clip.mp4"));

    CancellationToken cancellation;
    // The first two files move at once; the cancellation comes while the video is published.
    QTimer::singleShot(0, [&] { cancellation.cancel(); });
    const QHash<QUuid, QString> resolved{{renamed.assetKey, QStringLiteral("renamed.png")},
                                         {fromStaging.assetKey, QStringLiteral("new.png")},
                                         {video.assetKey, QStringLiteral("clip.mp4")}};
    EXPECT_TRUE(taskError<CancelledError>(
        pipeline.finalizeToWorkspace({renamed, fromStaging, video}, project, {}, true, {}, resolved, cancellation)));

    // The rename inside the workspace is taken back, so the content is at its old path again.
    EXPECT_EQ(quorvel::testing::fileBytes(renamed.filePath()), "renamed");
    // old.png alone in the folder means that neither renamed.png nor new.png was left behind by
    // the moves that were undone.
    EXPECT_EQ(namesIn(QDir(assetsFolder()).filePath(QStringLiteral("image"))), QStringList{QStringLiteral("old.png")});
    // Publishing that was cut short keeps the video whole in one of its two places.
    EXPECT_NE(QFile::exists(clipPath), QFile::exists(workspaceFile(QStringLiteral("video"), QStringLiteral("clip.mp4"))));
}

TEST_F(FinalizeStageTest, AFileMovedInTheWorkspaceStaysWhenItsOldPlaceIsTakenBeforeTheRollback)
{
    const AssetModel renamed = published(QStringLiteral("image"), QStringLiteral("old.png"), "renamed");
    const QString clipPath = stagingFolder() + QStringLiteral("/clip-source.mp4");
    testing::makeClip(clipPath, 64, 36, 1.0);
    const AssetModel video = record(AssetModelType::video, clipPath, QStringLiteral("clip.mp4"));

    CancellationToken cancellation;
    QTimer::singleShot(0, [&] {
        // Written before the cancellation, so the rollback finds the old path occupied. Moving the
        // asset back over it would destroy the newcomer.
        testing::writeBytes(renamed.filePath(), "a newcomer");
        cancellation.cancel();
    });
    const QHash<QUuid, QString> resolved{{renamed.assetKey, QStringLiteral("renamed.png")},
                                         {video.assetKey, QStringLiteral("clip.mp4")}};
    // The caller still gets the cancellation as the error, even though one of the moves could not
    // be undone.
    EXPECT_TRUE(taskError<CancelledError>(
        pipeline.finalizeToWorkspace({renamed, video}, project, {}, true, {}, resolved, cancellation)));
    // Neither file is lost: the moved one keeps its new name.
    EXPECT_EQ(quorvel::testing::fileBytes(renamed.filePath()), "a newcomer");
    EXPECT_EQ(quorvel::testing::fileBytes(workspaceFile(QStringLiteral("image"), QStringLiteral("renamed.png"))), "renamed");
}

} // namespace
} // namespace quorvel
