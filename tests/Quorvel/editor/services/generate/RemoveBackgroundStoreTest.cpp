/*
 * These tests pin how RemoveBackgroundStore tells its listeners about changes and what a reset
 * leaves behind. Setters and reset() emit willChange while the old value is still readable, and
 * they do so even when the value stays the same. A reset also cancels the tasks held by the store,
 * but spares the mode and the compositing context. The order of the announcements is part of what
 * is checked, so moving a step inside reset() shows up here.
 */
#include "Quorvel/editor/services/generate/RemoveBackgroundStore.h"

#include <gtest/gtest.h>

using namespace quorvel;
using Field = RemoveBackgroundStore::Field;

TEST(RemoveBackgroundStoreTest, ResetStopsTasksClearsStateAndKeepsTheMode)
{
    RemoveBackgroundStore store;
    // The fields that a reset clears get values other than their resting ones, such as 24 for a
    // frame rate that returns to 30, so the checks below cannot pass on a field that was never
    // touched.
    store.setMode(RemoveBackgroundMode::guided);
    store.setInputURL(QStringLiteral("/tmp/in.mp4"));
    store.setDuration(12);
    store.setFrameRate(24);
    store.setIsImageMode(true);
    store.setCurrentFrame(QImage(4, 4, QImage::Format_ARGB32));
    store.observation = QImage(4, 4, QImage::Format_Grayscale8);
    store.setSegments({VideoSegmentGuide{QUuid::createUuid(), 0, 1, {}}});
    store.setCurrentSegmentIndex(1);
    store.setIsPreviewPlaying(true);
    store.setErrorMessage(QStringLiteral("boom"));
    store.setIsExporting(true);
    store.setExportProgress(0.5);
    // The test keeps its own copies of the tokens. They share their state with those in the store,
    // so the cancellation can still be seen after the store has let go of its own.
    const CancellationToken seek, preview;
    store.seekTask = seek;
    store.previewPlaybackTask = preview;

    // Holding the context here keeps it alive, so a new one could not take the same address and
    // pass the comparison below.
    const std::shared_ptr<const MaskCompositingContext> context = store.ciContext;
    ASSERT_TRUE(context);

    QList<Field> announced;
    QObject::connect(&store, &RemoveBackgroundStore::willChange, [&](Field field) { announced.append(field); });
    // The second round resets a store that is already at rest, and the same full list of
    // announcements is expected again.
    for (int round = 0; round < 2; ++round) {
        announced.clear();
        store.reset();
        EXPECT_TRUE(seek.isCancelled());
        EXPECT_TRUE(preview.isCancelled());
        EXPECT_FALSE(store.seekTask || store.previewPlaybackTask);
        EXPECT_EQ(store.mode(), RemoveBackgroundMode::guided);
        EXPECT_FALSE(store.inputURL() || store.asset() || store.imageGenerator || store.errorMessage()
                     || store.lastExportedURL() || store.exportStatusMessage());
        EXPECT_EQ(store.duration(), 0);
        EXPECT_EQ(store.frameRate(), 30);
        EXPECT_FALSE(store.isImageMode() || store.isPreviewPlaying() || store.isProcessing() || store.isExporting());
        EXPECT_TRUE(store.currentFrame().isNull());
        EXPECT_TRUE(store.observation.isNull());
        EXPECT_FALSE(store.currentFrameHandler);
        EXPECT_EQ(store.ciContext, context);
        EXPECT_TRUE(store.segments().isEmpty());
        EXPECT_EQ(store.currentSegmentIndex(), 0);
        EXPECT_EQ(store.exportProgress(), 0);
        // Every published field but the mode is announced again in the order of the steps, also
        // on a store already at rest.
        EXPECT_EQ(announced, (QList<Field>{Field::isPreviewPlaying, Field::inputURL, Field::asset, Field::duration,
                                           Field::frameRate, Field::isImageMode, Field::currentFrameTime,
                                           Field::currentFrame, Field::maskedFrame, Field::segments,
                                           Field::currentSegmentIndex, Field::isProcessing, Field::inferenceTimeMs,
                                           Field::errorMessage, Field::isExporting, Field::exportProgress,
                                           Field::lastExportedURL, Field::exportStatusMessage}));
    }
}

TEST(RemoveBackgroundStoreTest, EachWriteIsAnnouncedJustBeforeTheFieldChanges)
{
    RemoveBackgroundStore store;
    // Both values are set before the listener is connected, so they do not show up in the list.
    store.setDuration(12);
    store.setErrorMessage(QStringLiteral("boom"));
    QList<std::pair<Field, QString>> seen;
    // The listener reads the store during the signal, which yields the value about to be replaced.
    QObject::connect(&store, &RemoveBackgroundStore::willChange, [&](Field field) {
        if (field == Field::duration)
            seen.append({field, QString::number(store.duration())});
        if (field == Field::errorMessage)
            seen.append({field, store.errorMessage().value_or(QStringLiteral("none"))});
    });

    // Going from 12 to 5 records "12". The second write of 5 records "5", as does the reset that
    // takes the duration to 0, and the reset also records "boom" before clearing it.
    store.setDuration(5);
    store.setDuration(5);
    store.reset();

    EXPECT_EQ(seen, (QList<std::pair<Field, QString>>{{Field::duration, QStringLiteral("12")},
                                                      {Field::duration, QStringLiteral("5")},
                                                      {Field::duration, QStringLiteral("5")},
                                                      {Field::errorMessage, QStringLiteral("boom")}}));
    EXPECT_EQ(store.duration(), 0);
}
