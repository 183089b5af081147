/*
 * Builds what the canvas tests share: a silent player on a manual clock, a bounded wait on the
 * event loop, small models with a picture on disk, and synthetic mouse events. A drag goes through
 * the same press, move and release calls that a test can make itself, and they all end in one
 * synchronous send.
 */
#include "tests/Quorvel/editor/ui/canvas/CanvasTestKit.h"

#include "Quorvel/editor/rendering/playback/MultisourcePlaybackController.h"
#include "platform/foundation/ManualClock.h"
#include "platform/player/AudioOutput.h"
#include "platform/player/SoftwarePlayer.h"
#include "tests/testkit/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QMouseEvent>
#include <QWidget>
#include <QUuid>

namespace quorvel::testing {

CanvasView::ControllerFactory quietCanvasController()
{
    return [] {
        // Player and audio sink share this one clock, so their times can't drift apart; each
        // controller built gets a clock of its own.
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
    // A function with a result can't use ASSERT; a failed save is reported and the asset is still
    // returned.
    EXPECT_TRUE(picture.save(path)) << path.toStdString();
    AssetModel fields;
    fields.assetKey = QUuid::createUuid();
    fields.type = AssetModelType::image;
    fields.duration = 10;
    fields.fileURL = QUrl::fromLocalFile(path);
    fields.workspaceContentMD5 = name;
    return AssetModel::make(fields);
}

SegmentTransformModel interactionTransform(double x, double y, double scale, double rotation)
{
    SegmentTransformModel transform;
    transform.transformX = x;
    transform.transformY = y;
    transform.scaleX = transform.scaleY = scale;
    transform.rotation = rotation;
    return transform;
}

void Pointer::drag(QPointF from, QPointF to, bool releaseAtEnd)
{
    press(from);
    // From 0 to 40 the moves land at 10, 20, 30 and 40, so the pointer is at the end before the
    // release.
    for (int step = 1; step <= 4; ++step)
        move(from + (to - from) * (step / 4.0));
    if (releaseAtEnd)
        release(to);
}

void Pointer::send(QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    // `buttons` is what stays held after the event, so a release passes none.
    QMouseEvent event(type, at, m_overlay->mapToGlobal(at), button, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(m_overlay, &event);
}

} // namespace quorvel::testing
