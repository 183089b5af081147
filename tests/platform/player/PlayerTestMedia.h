// The clips, tones and camera-made pictures the player's tests play, made once by the real ffmpeg,
// and the small readers of what the player showed.
#pragma once

#include "platform/composition/MutableComposition.h"
#include "platform/foundation/ManualClock.h"
#include "platform/media/MediaAsset.h"
#include "platform/player/CompositionSourceReader.h"
#include "platform/player/FrameComposition.h"
#include "platform/player/SoftwarePlayer.h"
#include "platform/player/VideoDecodeAhead.h"
#include "platform/composition/VideoCompositing.h"
#include "platform/composition/VideoComposition.h"
#include "platform/composition/VideoCompositionLayerInstruction.h"
#include "platform/media/DecodedPictureCache.h"
#include "tests/testkit/DecodedFramePixels.h"
#include "tests/testkit/MediaFixtures.h"
#include "tests/testkit/TestEnvironment.h"

#include <QDateTime>
#include <QFile>
#include <QPointer>
#include <QThread>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <deque>
#include <mutex>
#include <thread>

namespace quorvel {
namespace {

using namespace std::chrono_literals;

struct PlayerMedia {
    QTemporaryDir folder;
    QString colourClip; // 320 × 180, 3 s, 30 fps, a colour per second
    QString toneClip;   // 3 s of 440 Hz
};

PlayerMedia &playerMedia()
{
    static PlayerMedia *media = [] {
        auto *made = new PlayerMedia;
        made->colourClip = testing::makeColourClip(made->folder.path(), QStringLiteral("colours.mp4"), 320, 180, 3, 30);
        made->toneClip = testing::makeTone(made->folder.path(), 3);
        return made;
    }();
    return *media;
}

// A composition with one track of the file's video or sound from 0 for `seconds`.
std::shared_ptr<MutableComposition> compositionOf(const QString &path, CompositionMediaType type, double seconds)
{
    auto composition = std::make_shared<MutableComposition>();
    const auto asset = MediaAsset::open(path);
    EXPECT_TRUE(asset.ok()) << path.toStdString();
    if (!asset)
        return composition;
    const auto source = type == CompositionMediaType::video ? CompositionSourceTrack::video(*asset.value())
                                                            : CompositionSourceTrack::audio(*asset.value());
    EXPECT_TRUE(source.has_value());
    MutableCompositionTrack *track = composition->addMutableTrack(type);
    EXPECT_FALSE(track->insertTimeRange({CompositionTime::zero(), CompositionTime::fromSeconds(seconds)}, *source,
                                        CompositionTime::zero())
                     .has_value());
    return composition;
}

// Adds a video track that shows the file's video from `sourceSeconds` on, from 1.5 s for 1.5 s; its ID.
std::int32_t addTrackFromHalfway(MutableComposition &composition, const QString &path, double sourceSeconds)
{
    const auto asset = MediaAsset::open(path);
    EXPECT_TRUE(asset.ok()) << path.toStdString();
    const auto source = asset ? CompositionSourceTrack::video(*asset.value()) : std::nullopt;
    EXPECT_TRUE(source.has_value());
    MutableCompositionTrack *track = composition.addMutableTrack(CompositionMediaType::video);
    if (source) {
        EXPECT_FALSE(track->insertTimeRange({CompositionTime::fromSeconds(sourceSeconds), CompositionTime::fromSeconds(1.5)}, *source,
                                            CompositionTime::fromSeconds(1.5))
                         .has_value());
    }
    return track->trackID();
}

// Adds a video track that shows the file from `sourceSeconds` over [start, start + length) of the
// composition (or adds that edit to `onto`); the track's ID.
std::int32_t addEdit(MutableComposition &composition, const QString &path, double sourceSeconds, double start, double length,
                     MutableCompositionTrack *onto = nullptr)
{
    const auto asset = MediaAsset::open(path);
    EXPECT_TRUE(asset.ok());
    const auto source = asset ? CompositionSourceTrack::video(*asset.value()) : std::nullopt;
    MutableCompositionTrack *track = onto ? onto : composition.addMutableTrack(CompositionMediaType::video);
    if (source) {
        EXPECT_FALSE(track->insertTimeRange({CompositionTime::fromSeconds(sourceSeconds), CompositionTime::fromSeconds(length)}, *source,
                                            CompositionTime::fromSeconds(start))
                         .has_value());
    }
    return track->trackID();
}

struct PlayerRig {
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    NullAudioSink *sink = nullptr;
    std::unique_ptr<SoftwarePlayer> player;

    PlayerRig()
    {
        SoftwarePlayer::Options options;
        options.clock = clock;
        options.makeAudioOutput = [this] {
            auto made = std::make_unique<NullAudioSink>(clock);
            sink = made.get();
            return made;
        };
        player = std::make_unique<SoftwarePlayer>(options);
    }

    // One tick of the clock, then the events it causes, until the frame due is on screen.
    void step()
    {
        clock->advance(std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(SoftwarePlayer::tickSeconds)));
        QCoreApplication::processEvents();
        testing::processEventsUntil([this] { return frameIsCurrent() && soundIsQueued(); }, 5s);
    }
    bool frameIsCurrent() const
    {
        const auto shown = player->presentedFrameTime();
        return shown && std::abs(shown->seconds() - player->currentTime().seconds()) <= 1.0 / 30.0 + 1e-6;
    }
    // The output has sound queued for the next tick, or for all that is left of the item.
    bool soundIsQueued() const
    {
        const auto item = player->currentItem();
        if (!item || player->timeControlStatus() != SoftwarePlayer::TimeControlStatus::playing)
            return true;
        const double rate = player->rate();
        const double left = item->duration().seconds() - player->currentTime().seconds();
        const bool allSent = player->soundSentUntil() >= item->duration().seconds() && !player->isReadingSound();
        return allSent || sink->queuedSeconds() * rate >= std::min(SoftwarePlayer::tickSeconds * rate, left);
    }
    void runUntil(const std::function<bool()> &done, int maxSteps = 400)
    {
        for (int i = 0; i < maxSteps && !done(); ++i) {
            step();
        }
    }
    // Waits until the decoders readied stop (nothing signals it, so the count of pictures decoded
    // is looked at until it holds: a decoder that only paused makes a check weaker, never wrong);
    // the count then.
    quint64 readiedPictures() const
    {
        quint64 decoded = player->videoPicturesDecoded();
        for (int unchanged = 0; unchanged < 5;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            const quint64 now = player->videoPicturesDecoded();
            unchanged = now == decoded ? unchanged + 1 : 0;
            decoded = now;
        }
        return decoded;
    }
    // Seeks to `seconds` and waits for the frame there to be on screen, as long as a loaded
    // machine could take to decode it and far longer: false when it never comes (a reader left
    // waiting for a picture its decoder will not read).
    bool seekShows(double seconds)
    {
        const auto finished = std::make_shared<bool>(false);
        player->seek(CompositionTime::fromSeconds(seconds), CompositionTime::zero(), CompositionTime::zero(),
                     [finished](bool done) { *finished = done; });
        return testing::processEventsUntil([&] { return *finished; }, 30s);
    }
};

// Camera-like footage: a moving pattern with B-frames and a key frame every half second, and every
// frame of it as ffmpeg decodes it.
struct CameraMedia {
    static constexpr int fps = 30;
    static constexpr int frameCount = 90;
    static constexpr QSize size{320, 180};
    QTemporaryDir folder;
    QString clip;
    QList<QByteArray> frames;
};

CameraMedia &cameraMedia()
{
    static CameraMedia *media = [] {
        auto *made = new CameraMedia;
        made->clip = testing::makeCameraClip(made->folder.path(), QStringLiteral("camera.mp4"), CameraMedia::size.width(),
                                             CameraMedia::size.height(), 3, CameraMedia::fps, 15);
        made->frames = testing::decodeFramesWithFFmpeg(made->clip, CameraMedia::size.width(), CameraMedia::size.height());
        return made;
    }();
    return *media;
}

// Footage as encoders write it by default: ten seconds at 30 fps in groups of 250 pictures, three
// B-pictures between the others, and every frame of it as ffmpeg decodes it.
struct LongGroupMedia {
    QTemporaryDir folder;
    QString clip = testing::makeCameraClip(folder.path(), QStringLiteral("long-group.mp4"), 320, 180, 10, 30, 250);
    QList<QByteArray> frames = testing::decodeFramesWithFFmpeg(clip, 320, 180);
};

const LongGroupMedia &longGroupMedia()
{
    static const LongGroupMedia *media = new LongGroupMedia;
    return *media;
}

// The middle of camera frame `index`.
double cameraFrameSeconds(int index)
{
    return (index + 0.5) / CameraMedia::fps;
}

// Which of ffmpeg's frames near `expected` the picture is (the nearest of five), and how near.
std::pair<int, double> nearestCameraFrame(const QImage &picture, int expected)
{
    return testing::nearestDecodedFrame(picture, cameraMedia().frames, expected);
}

// Channel levels a frame we convert may differ from ffmpeg's conversion of the same picture by, on average.
constexpr double kConversionTolerance = 2.0;

unsigned rgbAt(const QImage &frame)
{
    return frame.pixel(frame.width() / 2, frame.height() / 2) & 0xFFFFFF;
}

bool closeColour(unsigned a, unsigned b)
{
    for (int shift : {0, 8, 16})
        if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > 24)
            return false;
    return true;
}

} // namespace
} // namespace quorvel
