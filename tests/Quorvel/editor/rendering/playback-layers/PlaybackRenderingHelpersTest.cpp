/*
 * Renders playback layers off screen and judges the result by its pixels. A test wraps one segment
 * in a track with trackWith, has helpersFor build a PlaybackRenderingHelpers around it, adjusts
 * fields such as the playhead or the image cache, and has painted draw the layers into a small
 * transparent image. Text tests compare whole images or count inked pixels, while image tests
 * probe single points whose place follows from the canvas size. The caption tests skip painting
 * and call the static functions of PlaybackRenderingHelpers, and the last test reads the log after
 * painting.
 */
#include "Quorvel/editor/rendering/playback-layers/PlaybackRenderingHelpers.h"
#include "shared/config/LaunchEnvironment.h"
#include "tests/shared/timeline-model/ColorTextCases.h"
#include "tests/testkit/LoggedText.h"
#include "tests/testkit/TestEnvironment.h"

#include <QImage>
#include <QPainter>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace quorvel;
using namespace quorvel::testing;

namespace {

// One sixth of the 1080 by 1920 draft that helpersFor sets, on both axes, so the layers are scaled
// without distortion. The pixel positions probed in the image tests follow from this size and
// change with it.
constexpr QSize canvasPixels(180, 320);

// Puts one segment in a track of the same type. The segment comes in by value, so callers can go
// on using and copying theirs. An id already set is kept, which matters to the tests that draw the
// same title twice or look for the id in the log; a null id is replaced by a fresh one.
TrackRowModel trackWith(AssetModelType type, SegmentModel segment, double zIndex = 0)
{
    segment.type = type;
    if (segment.id.isNull())
        segment.id = QUuid::createUuid();
    // Overwrites whatever length the caller set. The fade test counts its fade out back from this
    // 10.
    segment.duration = 10;
    return TrackRowModel{QUuid::createUuid(), type, QStringLiteral("T"), zIndex, {}, false, false, {SegmentModel::make(segment)}};
}

// Gives the common setup; tests that need another playhead, loading mode, cache or frame size
// change the returned object before painting it.
PlaybackRenderingHelpers helpersFor(QList<TrackRowModel> tracks, QList<AssetModel> assets = {})
{
    PlaybackRenderingHelpers helpers;
    helpers.tracks = std::move(tracks);
    helpers.assets = std::move(assets);
    helpers.draftSize = QSizeF(1080, 1920);
    helpers.canvasSize = QSizeF(canvasPixels);
    // One second in, which lies inside the 10 s clips built above. A test that moves targetStart
    // has to set its own playhead.
    helpers.playhead = 1;
    helpers.segmentCornerRadius = 4;
    // Lets a picture that is not cached yet be loaded during the paint itself, so one call of
    // painted is enough. The cacheOnly cases below override this and have to wait.
    helpers.imageLoadingMode = canvas::PlaybackImageLoadingMode::synchronousFallback;
    return helpers;
}

// Draws one frame at the helpers' playhead. The flag goes straight to playbackLayers.
QImage painted(const PlaybackRenderingHelpers &helpers, bool captions = true)
{
    QImage image(canvasPixels, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised memory. Clearing it makes alpha mean "drawn by a layer" and
    // lets two images be compared as a whole.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    paintPlaybackLayers(painter, helpers.playbackLayers(captions));
    // Painting has to be over before the image is handed back, or a painter would still be active
    // on it.
    painter.end();
    return image;
}

// Counts pixels with any alpha above zero, so faint antialiased edges and glow count as well as
// solid ink.
int opaquePixels(const QImage &image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += qAlpha(image.pixel(x, y)) > 0;
    return count;
}

// Keeps an absent text apart from a blank one, since the two are drawn differently. The type and
// length are filled in later by trackWith.
SegmentModel textSegment(std::optional<QString> text)
{
    SegmentModel segment;
    segment.id = QUuid::createUuid();
    segment.text = std::move(text);
    return segment;
}

TEST(PlaybackTextLayers, BlankTextShowsTheWordTextAndAbsentTextNothing)
{
    const QImage blank = painted(helpersFor({trackWith(AssetModelType::text, textSegment(QStringLiteral("   ")))}));
    const QImage word = painted(helpersFor({trackWith(AssetModelType::text, textSegment(QStringLiteral("Text")))}));
    const QImage other = painted(helpersFor({trackWith(AssetModelType::text, textSegment(QStringLiteral("Other")))}));
    const QImage absent = painted(helpersFor({trackWith(AssetModelType::text, textSegment(std::nullopt))}));
    // Without this, the comparison of blank with word would also hold for two empty images.
    EXPECT_GT(opaquePixels(word), 50);
    EXPECT_EQ(blank, word);
    // Shows that the picture depends on the text, so the match above is not just two titles that
    // look alike whatever they say.
    EXPECT_NE(other, word);
    EXPECT_EQ(opaquePixels(absent), 0);
}

// The layers the canvas lays over the player while playing draw a title's opacity fades at the
// playhead, as a whole: its most opaque pixel at the fades' level (a 2 s fade in eased, a 4 s fade
// out), and nothing at the first instant.
TEST(PlaybackTextLayers, OpacityFadesAreDrawnAtThePlayhead)
{
    // Returns the highest alpha in the image. Inside a thick stroke a pixel is fully covered, so
    // its alpha is the title's opacity alone, whereas edge pixels would read lower.
    const auto mostOpaque = [](const QImage &image) {
        int most = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                most = std::max(most, qAlpha(image.pixel(x, y)));
        return most;
    };
    SegmentModel title = textSegment(QStringLiteral("MMMM"));
    // Large, heavy letters make sure that some pixels are wholly covered.
    title.fontSize = 200;
    title.opacityFadeIn = 2;
    title.opacityFadeOut = 4;
    title.opacityFadeCurve = SegmentFadeCurve::easeIn;
    const auto eased = [](double p) { return p * p; };
    for (const double at : {0.0, 1.0, 3.0, 8.0, 9.5}) {
        SCOPED_TRACE(at);
        PlaybackRenderingHelpers helpers = helpersFor({trackWith(AssetModelType::text, title)});
        helpers.playhead = at;
        // Each fade's progress is capped at 1 and then squared, and the two are multiplied. At 1.0
        // the fade in is half done, giving 0.25, and the fade out has not begun (9 / 4 is capped),
        // so the alpha is about 64. At 8.0 the fade out has 2 of its 4 s left, again 0.25. At 9.5
        // it is 0.125 squared, an alpha of about 4.
        const double level = eased(std::min(at / 2, 1.0)) * eased(std::min((10 - at) / 4, 1.0));
        EXPECT_NEAR(mostOpaque(painted(helpers)), 255 * level, 3);
    }
}

TEST(PlaybackTextLayers, BorderAndGlowWidenTheGlyphs)
{
    SegmentModel plain = textSegment(QStringLiteral("Glow"));
    SegmentModel bordered = plain;
    bordered.borderWidth = 300;
    bordered.borderColorHex = QStringLiteral("#FF0000");
    SegmentModel glowing = plain;
    glowing.glowRadius = 12;
    glowing.glowAlpha = 2;
    // A radius with the alpha left at its default must add nothing, so this title has to cover
    // exactly as many pixels as the plain one.
    SegmentModel glowWithoutAlpha = plain;
    glowWithoutAlpha.glowRadius = 12;
    const int base = opaquePixels(painted(helpersFor({trackWith(AssetModelType::text, plain)})));
    EXPECT_GT(opaquePixels(painted(helpersFor({trackWith(AssetModelType::text, bordered)}))), base);
    EXPECT_GT(opaquePixels(painted(helpersFor({trackWith(AssetModelType::text, glowing)}))), base);
    EXPECT_EQ(opaquePixels(painted(helpersFor({trackWith(AssetModelType::text, glowWithoutAlpha)}))), base);
}

// The player and the frame-rendered export draw a title's font, box and border colours as the
// table names them, with their opacities; a text that is no colour draws white letters and
// border and a black box.
TEST(PlaybackTextLayers, TheTableOfColourTextsDrawsTheColoursItNames)
{
    // Counts pixels close to a colour in all four channels. pixelColor undoes the
    // premultiplication, so a translucent colour can be compared with the value the table gives;
    // the margins absorb rounding and slight blending.
    const auto pixelsNear = [](const QImage &image, const QColor &wanted) {
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor seen = image.pixelColor(x, y);
                count += std::abs(seen.alpha() - wanted.alpha()) < 8 && std::abs(seen.red() - wanted.red()) < 24
                         && std::abs(seen.green() - wanted.green()) < 24 && std::abs(seen.blue() - wanted.blue()) < 24;
            }
        return count;
    };
    for (const quorvel::testing::ColorTextCase &c : quorvel::testing::colorTextCases) {
        SCOPED_TRACE(c.name);
        // Two fallbacks are needed for a text that names no colour, because letters and border
        // then turn white but the box black. For a valid colour both variables hold the same
        // value.
        const QColor white = c.colour.value_or(QColor(Qt::white));
        const QColor black = c.colour.value_or(QColor(Qt::black));
        SegmentModel title = textSegment(QStringLiteral("MM"));
        title.fontSize = 160;
        title.fontColorHex = c.text;
        EXPECT_GT(pixelsNear(painted(helpersFor({trackWith(AssetModelType::text, title)})), white), 40);
        // A single dot covers little of its box, which leaves enough background pixels to count.
        SegmentModel boxed = textSegment(QStringLiteral("."));
        boxed.fontColorHex = QStringLiteral("#0000FF");
        boxed.backgroundColorHex = c.text;
        boxed.backgroundAlpha = 1;
        EXPECT_GT(pixelsNear(painted(helpersFor({trackWith(AssetModelType::text, boxed)})), black), 100);
        SegmentModel bordered = title;
        // The copy of title has letters in the tested colour. Turning them blue keeps them from
        // being counted as border when the table's colour is another one.
        bordered.fontColorHex = QStringLiteral("#0000FF");
        bordered.borderWidth = 300;
        bordered.borderColorHex = c.text;
        // An empty border colour is the letters'.
        const QColor border = c.text.isEmpty() ? QColor(Qt::blue) : white;
        EXPECT_GT(pixelsNear(painted(helpersFor({trackWith(AssetModelType::text, bordered)})), border), 20);
    }
}

// A title is rasterised once and drawn again from that picture while it stays the same; any change
// of its text, colour or border is drawn anew, and the first title comes back as it was.
TEST(PlaybackTextLayers, ATitleDrawnAgainIsTheSamePictureAndEachChangeIsDrawnAnew)
{
    SegmentModel white = textSegment(QStringLiteral("Title"));
    white.fontSize = 120;
    // Builds new helpers and a new track for each call but passes the segment's own id through, so
    // a repeated title is the same title to the renderer.
    auto paintedText = [](const SegmentModel &segment) { return painted(helpersFor({trackWith(AssetModelType::text, segment)})); };
    const QImage first = paintedText(white);
    // Rules out an empty first picture, with which the equality checks below would prove nothing.
    ASSERT_GT(opaquePixels(first), 50);
    EXPECT_EQ(paintedText(white), first);

    // This copy and the two below keep the white title's id, so a picture remembered by id alone
    // would come back unchanged and fail here.
    SegmentModel red = white;
    red.fontColorHex = QStringLiteral("#FF0000");
    const QImage redTitle = paintedText(red);
    int redPixels = 0;
    for (int y = 0; y < redTitle.height(); ++y)
        for (int x = 0; x < redTitle.width(); ++x) {
            const QColor seen = redTitle.pixelColor(x, y);
            // Looks at fully opaque pixels, which leaves out the blended edges of the letters.
            redPixels += seen.alpha() == 255 && seen.red() > 200 && seen.green() < 60 && seen.blue() < 60;
        }
    EXPECT_GT(redPixels, 20);
    SegmentModel bordered = white;
    bordered.borderWidth = 300;
    SegmentModel renamed = white;
    renamed.text = QStringLiteral("Titel");
    for (const SegmentModel &changed : {bordered, renamed})
        EXPECT_NE(paintedText(changed), first);
    // Drawn after the changed titles, so their pictures must not have taken the place of the first
    // one.
    EXPECT_EQ(paintedText(white), first);
}

// A title at a fractional font size is drawn at that size: its glyphs at 40.4 span between those at
// 40 and 41, where it lies between them, not as wide as at 40.
TEST(PlaybackTextLayers, AFractionalFontSizeIsDrawnAtThatSize)
{
    // Wide enough for a long row of letters. painted has a fixed canvas size, so the lambda below
    // does its own painting into this frame.
    const QSize frame(1080, 400);
    const auto inkWidth = [&](double fontSize) {
        // Over 24 letters a small difference in size adds up to a measurable width, and H has
        // upright strokes at both ends, which gives clear edges to measure between.
        SegmentModel title = textSegment(QString(24, QLatin1Char('H')));
        title.fontName = QStringLiteral("DejaVu Sans");
        title.fontSize = fontSize;
        PlaybackRenderingHelpers helpers = helpersFor({trackWith(AssetModelType::text, title)});
        // With draft and canvas the same size, the title is not scaled down and the small
        // differences in width survive.
        helpers.draftSize = helpers.canvasSize = QSizeF(frame);
        QImage image(frame, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        paintPlaybackLayers(painter, helpers.playbackLayers(true));
        painter.end();
        // Start values that any inked pixel replaces. With no ink at all the result is negative,
        // -1 - 1080 + 1 = -1080, and cannot pass for a width.
        int left = frame.width(), right = -1;
        for (int y = 0; y < frame.height(); ++y)
            for (int x = 0; x < frame.width(); ++x)
                if (qAlpha(image.pixel(x, y)) > 127) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
        return right - left + 1;
    };
    const int at40 = inkWidth(40), at41 = inkWidth(41), between = inkWidth(40.4);
    // A gap of more than 10 pixels makes the next two checks meaningful, since 0.4 of it is then
    // more than 4.
    ASSERT_GT(at41 - at40, 10);
    EXPECT_GE(between - at40, 4);
    // With widths of, say, 600 at 40 and 615 at 41, the expected width is 600 + 0.4 * 15 = 606. A
    // size rounded down to 40 would measure 600 and miss both limits.
    EXPECT_NEAR(between, at40 + 0.4 * (at41 - at40), 3);
}

TEST(PlaybackImageLayers, ImagesStickersAndPlaceholdersAtTheirPlace)
{
    ScratchDir scratch;
    QImage red(100, 100, QImage::Format_RGB32);
    red.fill(Qt::red);
    const QString path = scratch.path() + QStringLiteral("/red.png");
    ASSERT_TRUE(red.save(path));
    AssetModel asset;
    asset.assetKey = QUuid::createUuid();
    asset.fileURL = QUrl::fromLocalFile(path);
    asset.type = AssetModelType::image;
    // A new value on each run, so that nothing stored under another picture's hash can match this
    // one.
    asset.workspaceContentMD5 = QStringLiteral("red-%1").arg(QUuid::createUuid().toString());

    SegmentModel image;
    image.id = QUuid::createUuid();
    image.assetKey = asset.assetKey;
    const QImage drawn = painted(helpersFor({trackWith(AssetModelType::image, image)}, {asset}));
    // The square picture fits the full-canvas frame: a 180-wide square in the middle.
    EXPECT_EQ(drawn.pixel(90, 160), 0xFFFF0000u);
    // The 100 pixel square is scaled by 1.8 to 180 and centred in a height of 320, so it covers y
    // from 70 to 250. Row 20 lies above it and must stay empty.
    EXPECT_EQ(qAlpha(drawn.pixel(90, 20)), 0);

    SegmentModel sticker = image;
    sticker.id = QUuid::createUuid();
    sticker.assetKey = QUuid::createUuid(); // no such asset: the orange dot
    const QImage placeholder = painted(helpersFor({trackWith(AssetModelType::sticker, sticker)}, {asset}));
    EXPECT_EQ(QColor(placeholder.pixel(90, 160)), QColor(255, 149, 0));
    // The dot is 180 / 6 = 30 pixels wide and reaches 15 from the centre, so 20 to the right is
    // already outside it.
    EXPECT_EQ(qAlpha(placeholder.pixel(90 + 20, 160)), 0); // a sixth of 180 across

    // With the cache only, a frame never decodes: it schedules the decode and a later frame shows it.
    canvas::PlaybackImageCache isolated;
    auto cacheOnly = helpersFor({trackWith(AssetModelType::image, image)}, {asset});
    cacheOnly.imageLoadingMode = canvas::PlaybackImageLoadingMode::cacheOnly;
    // Held by pointer, so the cache has to outlive the painting. Being new, it surely does not
    // contain the picture yet.
    cacheOnly.imageCache = &isolated;
    // The returned frame is dropped on purpose; this paint is there to get the decode scheduled.
    painted(cacheOnly);
    // The decode finishes at some later time, so the test waits for the count before painting
    // again. The next line then checks that one paint led to one processed image.
    eventually([&] { return isolated.processedImageCount() > 0; });
    ASSERT_EQ(isolated.processedImageCount(), 1);
    EXPECT_EQ(painted(cacheOnly).pixel(90, 160), 0xFFFF0000u);

    // A sticker is decoded on a miss whatever the mode: its first frame shows its picture.
    AssetModel stickerAsset = asset;
    // Its own key and hash separate the sticker from the image asset, although both point at the
    // same file.
    stickerAsset.assetKey = QUuid::createUuid();
    stickerAsset.type = AssetModelType::sticker;
    stickerAsset.workspaceContentMD5 = QStringLiteral("red-sticker-%1").arg(QUuid::createUuid().toString());
    SegmentModel stillSticker = image;
    stillSticker.id = QUuid::createUuid();
    stillSticker.assetKey = stickerAsset.assetKey;
    canvas::PlaybackImageCache stickerCache;
    auto stickerCacheOnly = helpersFor({trackWith(AssetModelType::sticker, stillSticker)}, {stickerAsset});
    stickerCacheOnly.imageLoadingMode = canvas::PlaybackImageLoadingMode::cacheOnly;
    stickerCacheOnly.imageCache = &stickerCache;
    // One paint with an empty cache and no waiting, unlike the cacheOnly image above.
    EXPECT_EQ(painted(stickerCacheOnly).pixel(90, 160), 0xFFFF0000u);
}

// Checks the colour chosen for a word, using original word indices rather than positions among the
// visible words. "a" is index 4, highlighted but not active; "b" is 5, both highlighted and
// active; "c" has no index, as the list holds two entries for three words.
TEST(PlaybackCaptionLayers, WordsTakeBaseHighlightAndPresetColours)
{
    CaptionLiveTextSnapshot snapshot;
    snapshot.fontColor = RGBAColor{0.2, 0.4, 0.6, 1};
    snapshot.fontAlpha = 1;
    snapshot.visibleWords = {CaptionWordModel{QStringLiteral("a"), 0, 0.5}, CaptionWordModel{QStringLiteral("b"), 0.5, 1},
                             CaptionWordModel{QStringLiteral("c"), 1, 1.5}};
    snapshot.visibleWordOriginalIndices = {4, 5};
    snapshot.highlightedWordOffsets = {4, 5};
    snapshot.activeWordIndex = 5;
    CompiledCaptionEffectPreset preset;
    preset.styleFunction = [](const TextStyle &style, double, double, double) {
        TextStyle changed = style;
        changed.fontColor = RGBAColor{1, 0, 0, 1};
        return changed;
    };
    snapshot.compiledPresets = {preset};
    const QColor base = QColor::fromRgbF(0.2f, 0.4f, 0.6f, 1);
    const auto runs = PlaybackRenderingHelpers::captionText(snapshot, base);
    ASSERT_EQ(runs.size(), 3);
    EXPECT_EQ(runs[0].text + runs[1].text + runs[2].text, QStringLiteral("a b c"));
    // The highlight moves each channel 35% of the way to white: 0.2 + 0.35 * 0.8 = 0.48, 0.4 +
    // 0.35 * 0.6 = 0.61 and 0.6 + 0.35 * 0.4 = 0.74.
    EXPECT_EQ(runs[0].colour, QColor::fromRgbF(0.48f, 0.61f, 0.74f, 1)); // highlighted
    EXPECT_EQ(runs[1].colour, QColor(255, 0, 0));                         // active: the preset wins
    EXPECT_EQ(runs[2].colour, base);                                      // no original index

    snapshot.visibleWords.clear();
    snapshot.text.clear();
    // With neither words nor text there is still one run holding a space, so first() has something
    // to return.
    EXPECT_EQ(PlaybackRenderingHelpers::captionText(snapshot, base).first().text, QStringLiteral(" "));
}

// Records the end time passed to each preset call, which shows both how often the preset ran and
// what length it saw.
TEST(PlaybackCaptionLayers, PresetsRunOnlyForTheActiveWordAndSeeAPositiveLength)
{
    struct Case {
        const char *name;
        RGBAColor font;
        std::optional<qsizetype> active;
        QColor first;            // colour of the highlighted first word (or the preset's when it is active)
        QList<double> presetEnds; // ends each preset call was given
    };
    const QColor presetRed(255, 0, 0);
    const QList<Case> cases = {
        {"no active word: highlight only, no preset runs", RGBAColor{0.2, 0.4, 0.6, 1}, std::nullopt,
         QColor::fromRgbF(0.48f, 0.61f, 0.74f, 1), {}},
        {"white font: the highlight stays white", RGBAColor{1, 1, 1, 1}, std::nullopt, QColor::fromRgbF(1, 1, 1, 1), {}},
        {"zero-length active word: the end is 0.0001 after the start", RGBAColor{0.2, 0.4, 0.6, 1}, 7, presetRed, {2.0001}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the preset because the style function appends to it by reference.
        QList<double> ends;
        CaptionLiveTextSnapshot snapshot;
        snapshot.fontColor = c.font;
        snapshot.fontAlpha = 1;
        // The first word starts and ends at 2. When it is active, the preset must be given 2.0001,
        // so that the word has a length above zero.
        snapshot.visibleWords = {CaptionWordModel{QStringLiteral("same"), 2, 2}, CaptionWordModel{QStringLiteral("next"), 2, 3}};
        snapshot.visibleWordOriginalIndices = {7, 8};
        snapshot.highlightedWordOffsets = {7};
        snapshot.activeWordIndex = c.active;
        CompiledCaptionEffectPreset preset;
        preset.styleFunction = [&ends](const TextStyle &style, double, double end, double) {
            ends.append(end);
            TextStyle changed = style;
            changed.fontColor = RGBAColor{1, 0, 0, 1};
            changed.fontAlpha = 1;
            return changed;
        };
        snapshot.compiledPresets = {preset};
        const QColor base = QColor::fromRgbF(float(c.font.red), float(c.font.green), float(c.font.blue), 1);
        const auto runs = PlaybackRenderingHelpers::captionText(snapshot, base);
        ASSERT_EQ(runs.size(), 2);
        // The space between words belongs to the run before it, and the last run has none.
        EXPECT_EQ(runs[0].text, QStringLiteral("same "));
        EXPECT_EQ(runs[1].text, QStringLiteral("next"));
        // Comparing 8-bit values keeps tiny float differences in the mixed colours from failing
        // the test.
        EXPECT_EQ(runs[0].colour.rgba(), c.first.rgba());
        EXPECT_EQ(runs[1].colour.rgba(), base.rgba());
        // An empty expected list means the preset must not have been called. The assertion also
        // protects the indexing in the loop below.
        ASSERT_EQ(ends.size(), c.presetEnds.size());
        for (qsizetype i = 0; i < ends.size(); ++i)
            EXPECT_DOUBLE_EQ(ends[i], c.presetEnds[i]);
    }
}

TEST(PlaybackCaptionLayers, OnlyCaptionsWithGroupsOrEffectsAreDrawn)
{
    SegmentModel words;
    words.type = AssetModelType::caption;
    words.caption = CaptionTranscriptModel{};
    words.caption->words = {CaptionWordModel{QStringLiteral("hi"), 0, 1}};
    // Differs from words by its render group alone, so the group is what turns the answer to true.
    SegmentModel grouped = words;
    grouped.caption->renderGroups = {CaptionRenderGroupModel{QUuid::createUuid(), 0, 0}};
    EXPECT_FALSE(PlaybackRenderingHelpers::hasLiveCaptionContent(words));
    EXPECT_TRUE(PlaybackRenderingHelpers::hasLiveCaptionContent(grouped));
    EXPECT_TRUE(PlaybackRenderingHelpers::isDrawnDuringPlayback(grouped, true));
    // Live content is not enough: a false second argument holds the caption back.
    EXPECT_FALSE(PlaybackRenderingHelpers::isDrawnDuringPlayback(grouped, false));
    // A segment with no caption content, refused even when the second argument is true.
    SegmentModel video;
    EXPECT_FALSE(PlaybackRenderingHelpers::isDrawnDuringPlayback(video, true));
}

// With the playback debug category on, a picture drawn near its clip's start writes its boundary
// line; a second into the clip, outside any transition, it writes none, and with the category off
// nothing is written.
TEST(PlaybackImageLayers, APictureNearItsStartLogsItsBoundaryLine)
{
    ScratchDir scratch;
    QImage blue(40, 40, QImage::Format_RGB32);
    blue.fill(Qt::blue);
    const QString path = scratch.path() + QStringLiteral("/blue.png");
    ASSERT_TRUE(blue.save(path));
    AssetModel asset;
    asset.assetKey = QUuid::createUuid();
    asset.fileURL = QUrl::fromLocalFile(path);
    asset.type = AssetModelType::image;
    asset.workspaceContentMD5 = QStringLiteral("blue-%1").arg(QUuid::createUuid().toString());
    SegmentModel image;
    image.id = QUuid::createUuid();
    image.assetKey = asset.assetKey;
    // Not zero, so the expected deltas differ from the playhead: 2.4 - 2 gives 0.400.
    image.targetStart = 2;
    // The log names a segment by the first eight hex digits of its id, in upper case.
    const QString seg = image.id.toString(QUuid::WithoutBraces).toUpper().left(8);

    struct Case {
        const char *name;
        QStringList arguments;
        double playhead;
        QString expected; // none: no line
    };
    const QStringList on{QStringLiteral("quorvel"), QStringLiteral("--log-debug-playback")};
    // 2.0625 and 0.0625 are exact in binary, so they are true ties at three decimals and go to
    // 2.062 and 0.062. A formatter that rounds halves up would print 2.063 and 0.063.
    const Case cases[] = {
        {"0.4 s in", on, 2.4,
         QStringLiteral(" mode=synchronousFallback deltaStart=0.400 deltaBoundary=0.400 playhead=2.400 transition=0")},
        // A time midway between two printed values rounds as printf does, to the even one.
        {"a sixteenth in", on, 2.0625,
         QStringLiteral(" mode=synchronousFallback deltaStart=0.062 deltaBoundary=0.062 playhead=2.062 transition=0")},
        {"a second in", on, 3, {}},
        {"category off", {QStringLiteral("quorvel")}, 2.4, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // In force until the end of this pass through the loop, so the debug switch does not leak
        // into the next case.
        const LaunchEnvironment::ScopedOverride arguments(c.arguments, std::nullopt);
        // All cases share one segment id, so a line written by an earlier case would match as
        // well. The start mark is therefore moved up before each paint.
        LogAtTestStart::atStart() = LogAtTestStart::now();
        canvas::PlaybackImageCache isolated;
        PlaybackRenderingHelpers helpers = helpersFor({trackWith(AssetModelType::image, image)}, {asset});
        helpers.imageCache = &isolated;
        helpers.playhead = c.playhead;
        painted(helpers);
        // The first group accepts any of three cache outcomes, which the test leaves open. The
        // second takes the rest of the line from " mode=" on, and that part is compared.
        const QRegularExpression line(QStringLiteral("\\[PlaybackImageBoundary\\] seg=") + seg
                                      + QStringLiteral(" event=outgoing=(cacheHit|syncLoad|miss)( mode=[^\\n]*)"));
        const QRegularExpressionMatch match = line.match(loggedText());
        // A match must be there exactly when the case expects a line, so the silent cases are
        // checked too.
        ASSERT_EQ(match.hasMatch(), !c.expected.isEmpty());
        if (match.hasMatch()) {
            EXPECT_EQ(match.captured(2).toStdString(), c.expected.toStdString());
        }
    }
}

} // namespace
