#include "tests/Quorvel/editor/ui/canvas/CanvasTestKit.h"

#include "Quorvel/editor/rendering/playback/MultisourcePlaybackController.h"
#include "platform/foundation/ManualClock.h"
#include "platform/player/AudioOutput.h"
#include "platform/player/SoftwarePlayer.h"
#include "tests/testkit/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QUuid>

namespace quorvel::testing {

CanvasView::ControllerFactory quietCanvasController()
{
    return [] {
        auto clock = std::make_shared<ManualClock>();
        SoftwarePlayer::Options options;
        options.clock = clock;
        options.makeAudioOutput = [clock] { return std::make_unique<NullAudioSink>(clock); };
        return std::make_shared<MultisourcePlaybackController>(std::make_shared<SoftwarePlayer>(options));
    };
}

bool canvasSpinUntil(const std::function<bool()> &done)
{
    return processEventsUntil(done, std::chrono::seconds(20));
}

SegmentModel frameSegment(const QString &id)
{
    SegmentModel segment;
    segment.id = QUuid(id);
    segment.type = AssetModelType::video;
    return segment;
}

AssetModel solidPictureAsset(const ScratchDir &dir, const QString &name, QRgb colour, QSize size)
{
    QImage picture(size, QImage::Format_RGB32);
    picture.fill(colour);
    const QString path = dir.filePath(name);
    EXPECT_TRUE(picture.save(path)) << path.toStdString();
    AssetModel fields;
    fields.assetKey = QUuid::createUuid();
    fields.type = AssetModelType::image;
    fields.duration = 10;
    fields.fileURL = QUrl::fromLocalFile(path);
    fields.workspaceContentMD5 = name;
    return AssetModel::make(fields);
}

} // namespace quorvel::testing
