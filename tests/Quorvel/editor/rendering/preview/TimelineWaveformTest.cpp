/*
 * Checks how the audio envelope of a file is read, shared and cached, and how waveform images are
 * drawn from it. Requests to the provider are answered through callbacks on the application's
 * thread, so the tests pump events until an answer is there. Resampling, bar drawing and bucketing
 * are static or free functions and are checked directly. In the nested optionals, the outer level
 * means that an answer came and the inner one that it held something.
 */
#include "Quorvel/editor/rendering/preview/TimelineAudioVisualizerProvider.h"
#include "Quorvel/editor/rendering/preview/TimelineMediaSupport.h"

#include "tests/Quorvel/editor/rendering/preview/PreviewTestMedia.h"
#include "tests/shared/process/MediaToolTestSupport.h"
#include "tests/testkit/MediaFixtures.h"
#include "tests/testkit/TestEnvironment.h"

#include <QFile>

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::testing;

namespace {

bool pumpWaveformUntil(const std::function<bool()> &condition)
{
    // Callbacks are delivered through this thread's event loop, so each round processes events
    // first and then tests the condition.
    return eventually([&] {
        QCoreApplication::processEvents();
        return condition();
    });
}

} // namespace

TEST(TimelineWaveform, TwoRequestsReadTheToneOnceAndGetOneEnvelopeInOrder)
{
    const PreviewTestMedia &media = PreviewTestMedia::get();
    ASSERT_FALSE(media.tone.isEmpty());
    TimelineAudioVisualizerProvider provider;
    QList<int> order;
    QList<EnvelopeData> envelopes;
    for (int i = 0; i < 2; ++i)
        provider.loadEnvelope(media.tone, nullptr, [&, i](std::optional<EnvelopeData> envelope) {
            EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
            order.append(i);
            envelopes.append(envelope.value_or(EnvelopeData()));
        });
    ASSERT_TRUE(pumpWaveformUntil([&] { return order.size() == 2; }));
    EXPECT_EQ(order, (QList<int>{0, 1}));
    // The second request joined the read already under way instead of starting another.
    EXPECT_EQ(provider.envelopeReadCount(), 1);
    const EnvelopeData &envelope = envelopes[0];
    EXPECT_EQ(envelope.amplitudes, envelopes[1].amplitudes);
    EXPECT_NEAR(envelope.assetDuration, 3.0, 0.01);
    // 75 bars over 3 s make 25 bars a second, each covering 0.04 s.
    EXPECT_EQ(envelope.amplitudes.size(), 75);
    // ffmpeg's sine has an amplitude of 1/8.
    for (const double bar : envelope.amplitudes)
        EXPECT_NEAR(bar, 0.125, 0.01);

    // A cached envelope answers at once, on the caller's thread.
    bool atOnce = false;
    provider.loadEnvelope(media.tone, nullptr, [&](std::optional<EnvelopeData> cached) { atOnce = cached.has_value(); });
    // No events were pumped since the call, so the callback must have run inside it.
    EXPECT_TRUE(atOnce);
    EXPECT_EQ(provider.envelopeReadCount(), 1);
}

TEST(TimelineWaveform, WaveformImagesAreDrawnCachedAndNothingForFilesWithoutAudio)
{
    const PreviewTestMedia &media = PreviewTestMedia::get();
    TimelineAudioVisualizerProvider provider;
    // The key and the drawing values are passed side by side, so both have to be made from the
    // same numbers; otherwise the image would be stored under a key that does not describe it.
    const auto key = TimelineAudioVisualizerProvider::ImageCacheKey::make(media.tone, 0.5, 2, 200, 40, 2);
    std::optional<std::optional<QImage>> drawn;
    provider.waveformImage(media.tone, key, 0.5, 2, 200, 40, 2, nullptr, [&](std::optional<QImage> image) { drawn = image; });
    ASSERT_TRUE(pumpWaveformUntil([&] { return drawn.has_value(); }));
    ASSERT_TRUE(*drawn);
    const QImage &image = **drawn;
    // 200 × 40 points at scale 2.
    EXPECT_EQ(image.size(), QSize(400, 80));
    EXPECT_EQ(provider.cachedImage(key)->cacheKey(), image.cacheKey());
    // A steady tone: every bar at full height (90 % of 80 pixels), centred.
    const int barX = int((400.0 / 50 - 400.0 / 50 * 0.35) * 0.5) + 1;
    // 2 s hold 50 bars of 8 pixels, 2.8 of them gap, so the first bar starts at 1.4 and barX is 2.
    // Its 72 pixels run from row 4 to row 76: row 6 is inside and row 2 above it.
    EXPECT_GT(qAlpha(image.pixel(barX, 40)), 200);
    EXPECT_GT(qAlpha(image.pixel(barX, 6)), 200);
    EXPECT_EQ(qAlpha(image.pixel(barX, 2)), 0);

    std::optional<std::optional<QImage>> silent;
    const auto videoKey = TimelineAudioVisualizerProvider::ImageCacheKey::make(media.colourClip, 0, 2, 200, 40, 2);
    provider.waveformImage(media.colourClip, videoKey, 0, 2, 200, 40, 2, nullptr, [&](std::optional<QImage> none) { silent = none; });
    // A file without audio still gets its answer, an empty one, so a waiter is not left hanging.
    ASSERT_TRUE(pumpWaveformUntil([&] { return silent.has_value(); }));
    EXPECT_FALSE(*silent);
}

// A WAV whose audio no decoder knows: the file opens and shows an audio track, but it cannot be read.
TEST(TimelineWaveform, AnUndecodableAudioTrackGivesNoEnvelopeAndSaysWhy)
{
    ScratchDir dir;
    const QString path = dir.filePath(QStringLiteral("odd.wav"));
    {
        const QByteArray samples(16000, '\x01');
        QByteArray fmt;
        // Writes the low byte first, as RIFF requires: 8000 is 0x1F40 and in four bytes becomes 40
        // 1F 00 00.
        const auto le = [](QByteArray &into, quint32 value, int bytes) {
            for (int i = 0; i < bytes; ++i)
                into.append(char((value >> (8 * i)) & 0xFF));
        };
        le(fmt, 0x7777, 2); // a format tag no codec has
        le(fmt, 1, 2);
        le(fmt, 8000, 4);
        // The remaining fields agree with one another, 8000 samples × 2 bytes = 16000 bytes a
        // second, so the format tag alone makes the audio unreadable.
        le(fmt, 16000, 4);
        le(fmt, 2, 2);
        le(fmt, 16, 2);
        QByteArray riff("WAVEfmt ");
        le(riff, quint32(fmt.size()), 4);
        riff += fmt + "data";
        le(riff, quint32(samples.size()), 4);
        riff += samples;
        QByteArray file("RIFF");
        // The RIFF size counts what follows the size field, starting with "WAVE": 8 + 4 + 16 + 4 +
        // 4 + 16000 = 16036 bytes.
        le(file, quint32(riff.size()), 4);
        // Closed at the end of this block, which writes out its buffer before the provider opens
        // the file.
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(file + riff);
    }
    // Lines left by other tests would break the check for exactly one message below.
    resetApplicationLog();
    TimelineAudioVisualizerProvider provider;
    std::optional<std::optional<EnvelopeData>> answered;
    provider.loadEnvelope(path, nullptr, [&](std::optional<EnvelopeData> envelope) { answered = envelope; });
    ASSERT_TRUE(pumpWaveformUntil([&] { return answered.has_value(); }));
    EXPECT_FALSE(*answered);
    const QStringList lines = applicationLogMessages(QStringLiteral("AudioVisualizer"));
    ASSERT_EQ(lines.size(), 1) << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(lines.first().startsWith(QStringLiteral("Failed to create AVAssetReader: "))) << lines.first().toStdString();
    // The messages above come without their level, so the level is looked up in the raw log lines.
    EXPECT_TRUE(applicationLogLines().filter(QStringLiteral("[AudioVisualizer]")).first().contains(QStringLiteral("WARN")));
}

TEST(TimelineWaveform, AThirtiethOfASecondIsOneBar)
{
    ScratchDir dir;
    const QString tone = makeTone(dir.path(), 0.03);
    ASSERT_FALSE(tone.isEmpty());
    TimelineAudioVisualizerProvider provider;
    std::optional<std::optional<EnvelopeData>> answered;
    provider.loadEnvelope(tone, nullptr, [&](std::optional<EnvelopeData> envelope) { answered = envelope; });
    ASSERT_TRUE(pumpWaveformUntil([&] { return answered.has_value(); }));
    ASSERT_TRUE(*answered);
    // 0.03 s × 25 bars a second is 0.75 of a bar, which is rounded to one rather than dropped, and
    // it still reads the tone's full amplitude.
    EXPECT_EQ((*answered)->amplitudes.size(), 1);
    EXPECT_NEAR((*answered)->amplitudes.first(), 0.125, 0.01);
}

// The 49th store pushes out the first key stored, even when that key was stored again since.
TEST(TimelineWaveform, TheImageCacheForgetsItsOldestStoreFirst)
{
    const PreviewTestMedia &media = PreviewTestMedia::get();
    TimelineAudioVisualizerProvider provider;
    using Key = TimelineAudioVisualizerProvider::ImageCacheKey;
    // Waits for each image before returning, so images are stored in the order of the calls.
    const auto draw = [&](double width) {
        const Key key = Key::make(media.tone, 0, 2, width, 40, 1);
        bool done = false;
        provider.waveformImage(media.tone, key, 0, 2, width, 40, 1, nullptr, [&](std::optional<QImage>) { done = true; });
        EXPECT_TRUE(pumpWaveformUntil([&] { return done; }));
        return key;
    };
    const Key first = draw(100);
    // Counts as a store of its own although the image is cached already. Without it the drawing at
    // width 300 would be the 48th store and nothing would be pushed out.
    draw(100); // the same key again
    QList<Key> later;
    for (int i = 1; i <= 46; ++i)
        later.append(draw(100 + 4 * i));
    EXPECT_TRUE(provider.cachedImage(first)) << "48 stores fit";
    // 1 + 1 + 46 stores came before, so this is the 49th.
    later.append(draw(300));
    EXPECT_FALSE(provider.cachedImage(first)) << "its first store went, and with it the image";
    for (const Key &key : later)
        EXPECT_TRUE(provider.cachedImage(key));
}

TEST(TimelineWaveform, ResamplingAndDrawingRules)
{
    // The expected value is widened from 0.4f because the comparison is exact and 0.4f differs
    // from the double 0.4.
    EXPECT_EQ(TimelineAudioVisualizerProvider::resampleAmplitudes({0.4f}, 3), (QList<double>(3, double(0.4f))));
    // Without amplitudes each bar gets the low value 0.05 instead of the list being empty.
    EXPECT_EQ(TimelineAudioVisualizerProvider::resampleAmplitudes({}, 2), (QList<double>{0.05, 0.05}));
    // Values above 1 are cut to 1.
    EXPECT_EQ(TimelineAudioVisualizerProvider::resampleAmplitudes({1.5f, 0.25f}, 2), (QList<double>{1.0, 0.25}));
    EXPECT_TRUE(TimelineAudioVisualizerProvider::resampleAmplitudes({0.5f}, 0).isEmpty());
    // The middle of three outputs lies halfway between the two inputs, so it is interpolated to
    // 0.5.
    EXPECT_NEAR(TimelineAudioVisualizerProvider::resampleAmplitudes({0.0f, 1.0f}, 3)[1], 0.5, 1e-6);

    // A quiet bar is drawn at 2 % of 90 % of the height: 1.8 of 100 pixels.
    const std::optional<QImage> bars = TimelineAudioVisualizerProvider::renderBars({1.0, 0.001}, 20, 100, 1);
    ASSERT_TRUE(bars);
    int quietRows = 0, loudRows = 0;
    for (int y = 0; y < 100; ++y) {
        // Two bars share 20 pixels, so x 5 and x 15 are their centres. The alpha limit leaves out
        // edge rows that are only faintly covered.
        quietRows += qAlpha(bars->pixel(15, y)) > 150 ? 1 : 0;
        loudRows += qAlpha(bars->pixel(5, y)) > 150 ? 1 : 0;
    }
    // A bar 1.8 pixels high can touch at most three rows.
    EXPECT_LE(quietRows, 3);
    EXPECT_GE(quietRows, 1);
    // The full bar is 90 pixels high; one row is allowed for a partly covered edge.
    EXPECT_GE(loudRows, 89);
    EXPECT_FALSE(TimelineAudioVisualizerProvider::renderBars({0.5}, 1, 100, 1)) << "one pixel wide";
    // A window beyond the end still draws the last bar.
    EXPECT_TRUE(TimelineAudioVisualizerProvider::renderWindow({QList<double>(10, 0.5), 0.4, 25}, 100, 1, 20, 20, 1));
    // A window of no length has nothing to draw, unlike one that merely lies past the end.
    EXPECT_FALSE(TimelineAudioVisualizerProvider::renderWindow({QList<double>(10, 0.5), 0.4, 25}, 0, 0, 20, 20, 1));

    // A drawing is made only as wide as the painter reaches, where its last bar is still drawn;
    // a wider one is no bitmap rather than a blank one.
    struct Wide {
        const char *name;
        double width;
        bool made;
    };
    for (const Wide &c : {Wide{"within the painter's reach", 8000000, true}, Wide{"past it", 9000000, false}}) {
        SCOPED_TRACE(c.name);
        // Only 2 pixels high, which keeps the larger bitmap at 16 million pixels.
        const std::optional<QImage> wide = TimelineAudioVisualizerProvider::renderBars(QList<double>(100, 1.0), c.width, 2, 1);
        ASSERT_EQ(wide.has_value(), c.made);
        if (wide) {
            // 100 bars over 8,000,000 pixels are 80,000 each, so 40,000 from the right edge is the
            // centre of the last one.
            EXPECT_GT(qAlpha(wide->pixel(wide->width() - 40000, 1)), 150) << "the last bar";
        }
    }
}

TEST(TimelineMediaBucket, QuantisesHalvesAwayFromZero)
{
    // 0.25 / 0.1 is 2.5 and goes to 3; the negative value mirrors it to -3.
    EXPECT_EQ(bucket(0.25, 0.1), 3);
    EXPECT_EQ(bucket(-0.25, 0.1), -3);
    EXPECT_EQ(bucket(0.125, 0.25), 1);
    // A step of zero or less cannot divide the value, so its fraction is cut off towards zero
    // instead.
    EXPECT_EQ(bucket(7.9, 0), 7);
    EXPECT_EQ(bucket(-7.9, -1), -7);
}
