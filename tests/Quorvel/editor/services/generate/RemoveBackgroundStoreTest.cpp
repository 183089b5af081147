#include "Quorvel/editor/services/generate/RemoveBackgroundStore.h"

#include <QSet>

#include <gtest/gtest.h>

using namespace quorvel;

TEST(RemoveBackgroundStoreTest, ResetStopsTasksClearsStateAndKeepsTheMode)
{
    RemoveBackgroundStore store;
    store.mode = RemoveBackgroundMode::guided;
    store.inputURL = QStringLiteral("/tmp/in.mp4");
    store.duration = 12;
    store.frameRate = 24;
    store.isImageMode = true;
    store.currentFrame = QImage(4, 4, QImage::Format_ARGB32);
    store.segments = {VideoSegmentGuide{QUuid::createUuid(), 0, 1, {}}};
    store.currentSegmentIndex = 1;
    store.isPreviewPlaying = true;
    store.errorMessage = QStringLiteral("boom");
    store.isExporting = true;
    store.exportProgress = 0.5;
    const CancellationToken seek, preview;
    store.seekTask = seek;
    store.previewPlaybackTask = preview;

    QList<RemoveBackgroundStore::Field> announced;
    QObject::connect(&store, &RemoveBackgroundStore::changed,
                     [&](RemoveBackgroundStore::Field field) { announced.append(field); });
    for (int round = 0; round < 2; ++round) {
        announced.clear();
        store.reset();
        EXPECT_TRUE(seek.isCancelled());
        EXPECT_TRUE(preview.isCancelled());
        EXPECT_FALSE(store.seekTask || store.previewPlaybackTask);
        EXPECT_EQ(store.mode, RemoveBackgroundMode::guided);
        EXPECT_FALSE(store.inputURL || store.errorMessage || store.lastExportedURL || store.exportStatusMessage);
        EXPECT_EQ(store.duration, 0);
        EXPECT_EQ(store.frameRate, 30);
        EXPECT_FALSE(store.isImageMode || store.isPreviewPlaying || store.isProcessing || store.isExporting);
        EXPECT_TRUE(store.currentFrame.isNull());
        EXPECT_TRUE(store.segments.isEmpty());
        EXPECT_EQ(store.currentSegmentIndex, 0);
        EXPECT_EQ(store.exportProgress, 0);
        // Every published field but the mode is announced again, also on a store already at rest.
        const QSet<RemoveBackgroundStore::Field> fields(announced.begin(), announced.end());
        EXPECT_EQ(fields.size(), 17);
        EXPECT_FALSE(fields.contains(RemoveBackgroundStore::Field::mode));
    }
}
