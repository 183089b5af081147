/*
 * Checks how the upload pipeline derives a new asset record from an old one, and how it waits
 * before a retry. The first three tests build a record with video(), pass it through
 * rebuiltAsset() with or without replacements, and compare the result. A replacement left unset
 * keeps the old value, while checkpoints and measurements are worked out again from path, cloud
 * URI and metadata. The tests create no media, so the paths serve as names alone. The last test
 * runs the retry pause with extreme delays and ends one through cancellation.
 */
#include "Quorvel/editor/services/upload/AssetUploadPipeline.h"

#include "platform/foundation/CancelledError.h"
#include "tests/testkit/TestEnvironment.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <gtest/gtest.h>

#include <limits>

namespace quorvel {
namespace {

using Pipeline = AssetUploadPipeline;
using testing::runTask;

class AssetRecordRebuildTest : public ::testing::Test {
protected:
    // Builds a video record whose size and sound are given as metadata text, not as fields, so the
    // tests can see them being derived. The web representation is set so that keeping or dropping
    // it becomes visible.
    AssetModel video(const QString &relative)
    {
        AssetModel fields;
        fields.assetKey = QUuid::createUuid();
        fields.fileURL = QUrl::fromLocalFile(scratch.filePath(relative));
        fields.type = AssetModelType::video;
        fields.runtimeVideoRepresentationWebFileURL = QUrl::fromLocalFile(scratch.filePath(QStringLiteral("web.mp4")));
        fields.metadata = QMap<QString, QString>{{QStringLiteral("width"), QStringLiteral("320")},
                                                 {QStringLiteral("height"), QStringLiteral("240")},
                                                 {QStringLiteral("has_audio_track"), QStringLiteral("true")}};
        return AssetModel::make(fields);
    }
    testing::ScratchDir scratch;
};

TEST_F(AssetRecordRebuildTest, AWithoutReplacementsKeepsTheRecordAndRefreshesWhatDerives)
{
    AssetModel original = video(QStringLiteral("staging/clip.mp4"));
    // These fields are altered after the record was made, so the values checked below can come
    // from nowhere but the rebuild: a fresh import time, filePicker as the default method, and a
    // cleared external flag.
    original.importedAt.reset();
    original.importMethod.reset();
    original.isExternalPathReference = true;
    const AssetModel rebuilt = Pipeline::rebuiltAsset(original);
    EXPECT_EQ(rebuilt.assetKey, original.assetKey);
    EXPECT_EQ(rebuilt.fileURL, original.fileURL);
    EXPECT_TRUE(rebuilt.importedAt.has_value());
    EXPECT_EQ(rebuilt.importMethod, AssetModel::ImportMethod::filePicker);
    EXPECT_FALSE(rebuilt.isExternalPathReference);
    // Read from the metadata text "320", since video() sets no width field.
    EXPECT_EQ(rebuilt.intrinsicWidth, 320);
    EXPECT_EQ(rebuilt.hasAudioTrack, true);
    EXPECT_EQ(rebuilt.runtimeVideoRepresentationWebFileURL, original.runtimeVideoRepresentationWebFileURL);
    // The lookup counts as completed although video() supplies just a web file.
    EXPECT_TRUE(rebuilt.runtimeVideoRepresentationFullResolutionLookupCompleted);
    EXPECT_FALSE(rebuilt.runtimeCheckpointState.finalized);
}

TEST_F(AssetRecordRebuildTest, MovingTheFileDropsRepresentationsAndFinalizes)
{
    const AssetModel original = video(QStringLiteral("staging/clip.mp4"));

    Pipeline::RecordReplacements moved;
    // The new path lies below an assets folder, in contrast to staging, and that is enough to
    // finalize the record. The old representation was made for the former file, so it must not
    // follow the move.
    moved.fileURL = QUrl::fromLocalFile(scratch.filePath(QStringLiteral("ws/assets/video/clip.mp4")));
    const AssetModel published = Pipeline::rebuiltAsset(original, moved);
    EXPECT_FALSE(published.runtimeVideoRepresentationWebFileURL.has_value());
    EXPECT_TRUE(published.runtimeCheckpointState.finalized);

    Pipeline::RecordReplacements sameFile;
    // Cleaned up, staging/./sub/../clip.mp4 is staging/clip.mp4, so this is no move and the
    // representation stays. Neither the clip nor the folder sub is created, so the match has to be
    // made on the path text.
    sameFile.fileURL = QUrl::fromLocalFile(scratch.filePath(QStringLiteral("staging/./sub/../clip.mp4")));
    EXPECT_EQ(Pipeline::rebuiltAsset(original, sameFile).runtimeVideoRepresentationWebFileURL,
              original.runtimeVideoRepresentationWebFileURL);

    Pipeline::RecordReplacements given = moved;
    // A representation handed in together with the new path belongs to the new file, so it
    // survives the move that drops the old one.
    given.fullResolutionRepresentationURL = QUrl::fromLocalFile(scratch.filePath(QStringLiteral("full.mov")));
    const AssetModel withGiven = Pipeline::rebuiltAsset(original, given);
    EXPECT_EQ(withGiven.runtimeVideoRepresentationFullResolutionFileURL, given.fullResolutionRepresentationURL);
    EXPECT_TRUE(withGiven.runtimeVideoRepresentationFullResolutionLookupCompleted);
}

TEST_F(AssetRecordRebuildTest, CloudAndPreprocessingReplacementsMoveTheCheckpoints)
{
    AssetModel original = video(QStringLiteral("staging/clip.mp4"));
    original.runtimeCheckpointState.preprocessed = true;

    Pipeline::RecordReplacements blanks;
    // Blanks do not count as a cloud location, so a record with such a URI is still waiting for
    // its upload.
    blanks.gcsUri = QStringLiteral("  ");
    EXPECT_FALSE(Pipeline::rebuiltAsset(original, blanks).runtimeCheckpointState.uploaded);
    Pipeline::RecordReplacements uploaded;
    uploaded.gcsUri = QStringLiteral("gs://bucket/clip.mp4");
    EXPECT_TRUE(Pipeline::rebuiltAsset(original, uploaded).runtimeCheckpointState.uploaded);

    EXPECT_TRUE(Pipeline::rebuiltAsset(original).runtimeCheckpointState.preprocessed);
    Pipeline::RecordReplacements notPreprocessed;
    // An explicit false is different from leaving the field unset: unset keeps the checkpoint at
    // true, as the check above shows, and false takes it back.
    notPreprocessed.preprocessingCompleted = false;
    EXPECT_FALSE(Pipeline::rebuiltAsset(original, notPreprocessed).runtimeCheckpointState.preprocessed);

    Pipeline::RecordReplacements emptyName;
    // An empty name does not blank the record; the name falls back to that of the file.
    emptyName.humanReadableFileName = QString();
    EXPECT_EQ(Pipeline::rebuiltAsset(original, emptyName).humanReadableFileName, QStringLiteral("clip.mp4"));
}

TEST_F(AssetRecordRebuildTest, RetryPausesHonourTheOverrideAndNeverCastAnUnfitDouble)
{
    const Pipeline immediate(Pipeline::Services{.retryDelayOverride = 0});
    EXPECT_EQ(immediate.retryDelayOverride, 0.0);
    QElapsedTimer timer;
    timer.start();
    // Asks for 60 seconds, but the override of 0 wins. The time check further down would catch a
    // real wait.
    runTask(immediate.pauseBeforeRetry(60));
    // Converting NaN or infinity to an integer is undefined in C++, so such delays must be caught
    // before any cast. Infinity returns promptly like the others, whereas the huge but finite
    // delay below really waits.
    for (const double odd : {-1.0, 0.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()})
        runTask(Pipeline(Pipeline::Services{}).pauseBeforeRetry(odd));
    EXPECT_LT(timer.elapsed(), 5000);

    // A pause too long for the clock waits as long as it can: cancellation ends it.
    CancellationToken token;
    // The lambda holds a copy of the token, and cancelling the copy reaches the waiting one. The
    // timer is set before the wait begins because runTask does not return until the pause has
    // ended.
    QTimer::singleShot(0, [token]() mutable { token.cancel(); }); // on the wait's first turn
    EXPECT_THROW(runTask(Pipeline(Pipeline::Services{}).pauseBeforeRetry(1e300, token)), CancelledError);

    const Pipeline kept(Pipeline::Services{.retryDelayOverride = 0.5, .rehydrateRetryLimit = 7});
    EXPECT_EQ(kept.retryDelayOverride, 0.5);
    EXPECT_EQ(kept.rehydrateRetryLimit, 7);
}

} // namespace
} // namespace quorvel
