/*
 * Checks how a timeline filmstrip is identified, divided into tiles, matched, drawn and cached.
 * The identity helpers are checked directly by value. The provider tests send a request with a
 * callback and then pump the event loop, because a freshly rendered strip is delivered on the
 * application's thread, while a cached one arrives during the call itself. QImage::cacheKey() and
 * the provider's render count together tell a shared or reused strip from a new render.
 */
#include "Quorvel/editor/rendering/preview/TimelineFilmstripIdentity.h"
#include "Quorvel/editor/rendering/preview/TimelineFilmstripProvider.h"
#include "Quorvel/editor/rendering/preview/TimelineMediaSupport.h"

#include "shared/process/LoggingService.h"
#include "tests/Quorvel/editor/rendering/preview/PreviewTestMedia.h"
#include "tests/testkit/MediaFixtures.h"
#include "tests/testkit/TestEnvironment.h"

#include <QCoreApplication>
#include <QFile>
#include <QThread>
#include <QUuid>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::testing;

namespace {

// Counts the missing-hash warnings for exactly this path in the log file. The newline after the
// path matters: without it, a line for "x.mov.other" would also count if the message ended there,
// or a longer path would match its own prefix. A log file that cannot be opened counts as no
// warnings.
qsizetype filmstripWarnings(const QString &path)
{
    // Drained before the file is read, so that a warning logged just now is counted.
    LoggingService::drain();
    QFile file(LoggingService::logFilePath());
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    return QString::fromUtf8(file.readAll())
        .count(QStringLiteral("[TimelineFilmstrip] Missing asset content hash for filmstrip request; falling back to "
                              "URL-only identity for ")
               + path + QLatin1Char('\n'));
}

bool pumpUntil(const std::function<bool()> &condition)
{
    // Events are processed before the condition is looked at in each round: the provider's
    // callbacks run on this thread, so merely waiting here would never let them in.
    return eventually([&] {
        QCoreApplication::processEvents();
        return condition();
    });
}

} // namespace

TEST(FilmstripIdentity, KeysAndTheOneTimeMissingHashWarning)
{
    // A random path keeps the count at 0 to begin with, since the warning is given once per path
    // and the log may hold lines from other tests.
    const QString path = QStringLiteral("/media/") + QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".mov");
    const QString otherPath = path + QStringLiteral(".other");
    EXPECT_EQ(TimelineFilmstripIdentity::key(path, QStringLiteral("abc")), path + QStringLiteral("|abc"));
    EXPECT_EQ(filmstripWarnings(path), 0);
    // An empty hash and an absent one share one key, and the two calls together log one warning.
    EXPECT_EQ(TimelineFilmstripIdentity::key(path, QString()), path + QStringLiteral("|no-content-hash"));
    EXPECT_EQ(TimelineFilmstripIdentity::key(path, std::nullopt), path + QStringLiteral("|no-content-hash"));
    EXPECT_EQ(filmstripWarnings(path), 1);
    // The warning is remembered per path, so a second path still gets its own.
    TimelineFilmstripIdentity::key(otherPath, std::nullopt);
    EXPECT_EQ(filmstripWarnings(otherPath), 1);
}

TEST(FilmstripIdentity, TileCounts)
{
    struct Case {
        const char *name;
        double width, height;
        int tiles;
    };
    // The counts fit three tiles for each multiple of the height, held between 6 and 20: 130 / 50
    // = 2.6 counts as 3 and gives 9, 40 / 40 would give 3 and is raised to 6, 500 / 50 would give
    // 30 and is cut to 20.
    const Case cases[] = {
        {"31 wide", 31, 40, 0},          {"just below 32", 31.9, 40, 0},   {"too low", 200, 17.9, 0},
        {"twice as wide", 100, 50, 6},   {"square raised to 6", 40, 40, 6}, {"2.6 times", 130, 50, 9},
        {"2.5 times", 100, 40, 9},       {"ten times", 500, 50, 20},       {"not a number", std::nan(""), 40, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TimelineFilmstripIdentity::thumbnailCount(c.width, c.height), c.tiles);
    }
}

TEST(FilmstripIdentity, MatchScoreAndAspectFill)
{
    // After the identity come the buckets for start, duration, width, height and scale, then the
    // tile count: 4 × 0.25 = 1 s, 8 × 0.25 = 2 s, 25 × 4 = 100 wide, 10 × 4 = 40 high, 40 × 0.05 =
    // scale 2, and 8 tiles.
    const TimelineFilmstripProvider::CacheKey key{QStringLiteral("p|h"), 4, 8, 25, 10, 40, 8};
    // scale 2: 25 × 4 × 2 = 200 by 80 pixels.
    TimelineFilmstripProvider::CacheEntry entry{QImage(200, 80, QImage::Format_RGB32), 4, 8, 8, 40};
    EXPECT_DOUBLE_EQ(TimelineFilmstripIdentity::matchScore(key, entry), 0);
    entry.actualFrameCount = 6;
    // Two tiles missing out of 8 is a quarter, and 0.35 of that quarter is 0.0875; a perfect match
    // scores 0.
    EXPECT_DOUBLE_EQ(TimelineFilmstripIdentity::matchScore(key, entry), 0.0875);

    QImage halves(100, 50, QImage::Format_RGB32);
    halves.fill(Qt::red);
    for (int y = 0; y < 50; ++y)
        for (int x = 50; x < 100; ++x)
            halves.setPixelColor(x, y, Qt::blue);
    QImage canvas(60, 40, QImage::Format_RGB32);
    canvas.fill(Qt::white);
    {
        // The painter lives in its own block so that painting has ended before the canvas pixels
        // are read.
        QPainter painter(&canvas);
        TimelineFilmstripIdentity::drawAspectFill(halves, QRectF(0, 0, 40, 40), painter);
        TimelineFilmstripIdentity::drawAspectFill(QImage(), QRectF(40, 0, 20, 40), painter);
    }
    // Scaled by 0.8 to 80 × 40 and centred: 20 points cut on each side.
    EXPECT_EQ(canvas.pixelColor(5, 20), QColor(Qt::red));
    // Canvas x 35 comes from source x (35 + 20) / 0.8 = 68.75, in the blue half. A crop starting
    // at the left edge would take 43.75 and show red.
    EXPECT_EQ(canvas.pixelColor(35, 20), QColor(Qt::blue));
    // The scaled picture spans x from -20 to 60, so without the clip this pixel would be blue.
    EXPECT_EQ(canvas.pixelColor(45, 20), QColor(Qt::white)) << "clipped to its rectangle; an empty image draws nothing";
}

TEST(FilmstripProvider, ConcurrentRequestsShareOneRenderOfTilesAtTheirTimes)
{
    const PreviewTestMedia &media = PreviewTestMedia::get();
    TimelineFilmstripProvider provider;
    QList<QImage> results;
    bool onUiThread = true;
    for (int i = 0; i < 2; ++i)
        provider.requestFrames(media.colourClip, QStringLiteral("strip"), 0, 10, 600, 48, 1, nullptr, [&](std::optional<QImage> image) {
            // The flag is combined with its old value, so one callback on a wrong thread is not
            // hidden by a later one on the right thread.
            onUiThread = onUiThread && QThread::currentThread() == QCoreApplication::instance()->thread();
            results.append(image.value_or(QImage()));
        });
    ASSERT_TRUE(pumpUntil([&] { return results.size() == 2; }));
    EXPECT_TRUE(onUiThread);
    EXPECT_EQ(provider.renderCount(), 1);
    const QImage strip = results[0];
    EXPECT_EQ(strip.size(), QSize(600, 48));
    // Equal cache keys mean both waiters hold the same image data, not two renders that look
    // alike.
    EXPECT_EQ(results[1].cacheKey(), strip.cacheKey());
    // 20 tiles of 30 pixels; tile i shows source time (i + 0.5) × 0.5 s.
    for (int i = 0; i < 20; ++i) {
        SCOPED_TRACE(i);
        // The sample is the middle 10 pixels of a tile, clear of its neighbours. Tiles 0 and 1
        // show 0.25 s and 0.75 s, both in second 0; tile 2 shows 1.25 s, in second 1.
        EXPECT_TRUE(showsColour(strip.copy(i * 30 + 10, 10, 10, 30), colourClipRgb(int((i + 0.5) * 0.5))));
    }

    // One 0.25 s step later the same strip is reused at once, on the calling thread.
    std::optional<QImage> reused;
    provider.requestFrames(media.colourClip, QStringLiteral("strip"), 0.25, 10, 600, 48, 1, nullptr,
                           [&](std::optional<QImage> image) { reused = image; });
    // No events are pumped in between, so this holds only if the callback ran inside
    // requestFrames.
    ASSERT_TRUE(reused);
    EXPECT_EQ(reused->cacheKey(), strip.cacheKey());
    EXPECT_EQ(provider.renderCount(), 1);

    // The outer optional says whether an answer came, the inner one whether it held a strip. A
    // width of 31 gives no tiles, so the answer is empty.
    std::optional<std::optional<QImage>> tooSmall;
    provider.requestFrames(media.colourClip, QStringLiteral("strip"), 0, 10, 31, 48, 1, nullptr,
                           [&](std::optional<QImage> image) { tooSmall = image; });
    ASSERT_TRUE(tooSmall);
    EXPECT_FALSE(*tooSmall);
}

TEST(FilmstripProvider, AResultForADestroyedRequesterIsDropped)
{
    const PreviewTestMedia &media = PreviewTestMedia::get();
    TimelineFilmstripProvider provider;
    int delivered = 0;
    auto *requester = new QObject;
    provider.requestFrames(media.colourClip, QStringLiteral("gone"), 1, 2, 100, 40, 1, requester,
                           [&](std::optional<QImage>) { ++delivered; });
    // Deleted before any events are processed, while the answer is still outstanding.
    delete requester;
    // This must equal the key the provider builds itself; the last number is the tile count, 9 for
    // 100 / 40 = 2.5.
    const TimelineFilmstripProvider::CacheKey key{TimelineFilmstripIdentity::key(media.colourClip, QStringLiteral("gone")),
                                                  bucket(1, 0.25), bucket(2, 0.25), bucket(100, 4), bucket(40, 4), bucket(1, 0.05), 9};
    // The wait watches the cache because the callback is expected not to run: the strip is still
    // rendered and kept.
    ASSERT_TRUE(pumpUntil([&] { return provider.cachedEntry(key).has_value(); }));
    // Further rounds give a late delivery the chance to show itself before the count is checked.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(delivered, 0);
}

TEST(FilmstripProvider, AMissingFileGivesNothingToEveryWaiter)
{
    ScratchDir scratch;
    TimelineFilmstripProvider provider;
    int answers = 0;
    for (int i = 0; i < 2; ++i)
        provider.requestFrames(scratch.filePath(QStringLiteral("none.mp4")), QStringLiteral("x"), 0, 5, 200, 40, 1, nullptr,
                               [&](std::optional<QImage> image) { answers += image ? 100 : 1; });
    // A picture adds 100 and an empty answer 1, so a wrong picture ends the wait too and then
    // fails the exact check for 2.
    ASSERT_TRUE(pumpUntil([&] { return answers >= 2; }));
    EXPECT_EQ(answers, 2);
}

// A file that is there but shows no picture still gets its strip, black, and keeps it.
TEST(FilmstripProvider, AFileWithoutPicturesGivesABlackStrip)
{
    ScratchDir scratch;
    const QString notMedia = scratch.filePath(QStringLiteral("notes.mp4"));
    QFile file(notMedia);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a video at all\n");
    // Closed first, so that the text is on disk when the provider opens the file.
    file.close();
    const QString paths[] = {notMedia, PreviewTestMedia::get().tone};
    for (const QString &path : paths) {
        SCOPED_TRACE(path.toStdString());
        // A new provider for each path keeps the render count at 1 per file.
        TimelineFilmstripProvider provider;
        std::optional<std::optional<QImage>> strip;
        provider.requestFrames(path, QStringLiteral("black"), 0, 2, 100, 40, 1, nullptr,
                               [&](std::optional<QImage> image) { strip = image; });
        ASSERT_TRUE(pumpUntil([&] { return strip.has_value(); }));
        ASSERT_TRUE(*strip);
        const QImage image = **strip;
        EXPECT_EQ(image.size(), QSize(100, 40));
        for (const QPoint at : {QPoint(5, 5), QPoint(50, 20), QPoint(95, 35)})
            EXPECT_EQ(image.pixelColor(at), QColor(Qt::black));
        std::optional<QImage> again;
        provider.requestFrames(path, QStringLiteral("black"), 0, 2, 100, 40, 1, nullptr,
                               [&](std::optional<QImage> cached) { again = cached; });
        // Answered during the call, so the black strip came from the cache and the file was not
        // tried again.
        ASSERT_TRUE(again);
        EXPECT_EQ(again->cacheKey(), image.cacheKey());
        EXPECT_EQ(provider.renderCount(), 1);
    }
}

// A strip reused one 0.25 s step away is stored again under the new key with the geometry it
// was drawn with, so a request a further step on matches neither and renders its own strip.
TEST(FilmstripProvider, AReusedStripKeepsTheGeometryItWasDrawnWith)
{
    const PreviewTestMedia &media = PreviewTestMedia::get();
    TimelineFilmstripProvider provider;
    const auto request = [&](double start) {
        std::optional<QImage> strip;
        // An empty answer is turned into a null image, which ends the wait and lets the caller
        // tell failure from silence.
        provider.requestFrames(media.colourClip, QStringLiteral("alias"), start, 4, 200, 40, 1, nullptr,
                               [&](std::optional<QImage> image) { strip = image.value_or(QImage()); });
        EXPECT_TRUE(pumpUntil([&] { return strip.has_value(); }));
        return strip.value_or(QImage());
    };
    // The key a request at this start is stored under; 200 / 40 = 5 gives the 15 tiles.
    const auto keyAt = [&](double start) {
        return TimelineFilmstripProvider::CacheKey{TimelineFilmstripIdentity::key(media.colourClip, QStringLiteral("alias")),
                                                   bucket(start, 0.25), bucket(4, 0.25), bucket(200, 4), bucket(40, 4),
                                                   bucket(1, 0.05), 15};
    };
    const QImage first = request(0);
    ASSERT_FALSE(first.isNull());
    EXPECT_EQ(provider.renderCount(), 1);

    EXPECT_EQ(request(0.25).cacheKey(), first.cacheKey());
    EXPECT_EQ(provider.renderCount(), 1);
    const std::optional<TimelineFilmstripProvider::CacheEntry> alias = provider.cachedEntry(keyAt(0.25));
    ASSERT_TRUE(alias);
    // Stored under start bucket 1, yet still recorded as drawn at bucket 0.
    EXPECT_EQ(alias->actualStartBucket, keyAt(0).startBucket);

    const QImage further = request(0.5);
    ASSERT_FALSE(further.isNull());
    // 0.5 s is bucket 2, two steps from where the strip was drawn. Had the alias claimed bucket 1,
    // it would be one step away and the same strip could be passed along without end.
    EXPECT_NE(further.cacheKey(), first.cacheKey());
    EXPECT_EQ(provider.renderCount(), 2);
}
