#include "Quorvel/editor/rendering/preview/TimelineClipEffectCueRenderer.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

using namespace quorvel;

namespace {

ClipEffectModel cueEffect(double start, double duration, double strength = 0.5)
{
    ClipEffectModel effect;
    effect.id = QUuid::createUuid();
    effect.startTime = start;
    effect.duration = duration;
    effect.parameters.strength = strength;
    return effect;
}

// The layers a host shows, by kind.
int shownCueLayers(const QList<layers::Layer::Ptr> &list)
{
    return int(std::count_if(list.cbegin(), list.cend(), [](const auto &layer) { return !layer->isHidden(); }));
}

} // namespace

TEST(ClipEffectCues, EachEffectGivesItsWindowOfTheClipOrNothing)
{
    struct Case {
        const char *name;
        ClipEffectModel effect;
        std::optional<NormalizedCueWindow> window;
    };
    const Case cases[] = {
        {"inside", cueEffect(1, 2), NormalizedCueWindow{0.1, 0.3}},
        {"strength 0", cueEffect(1, 2, 0), std::nullopt},
        {"too short", cueEffect(1, 0.0001), std::nullopt},
        {"starts before the clip", cueEffect(-1, 3), NormalizedCueWindow{0, 0.2}},
        {"runs past the end", cueEffect(9, 5), NormalizedCueWindow{0.9, 1}},
        {"wholly after", cueEffect(12, 2), std::nullopt},
        {"wholly before", cueEffect(-5, 2), std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<NormalizedCueWindow> window = TimelineClipEffectCueRenderer::cueWindow(c.effect, 10);
        ASSERT_EQ(window.has_value(), c.window.has_value());
        if (window) {
            EXPECT_NEAR(window->start, c.window->start, 1e-9);
            EXPECT_NEAR(window->end, c.window->end, 1e-9);
        }
    }
}

TEST(ClipEffectCues, CuesAreWidenedKeptInsideStaggeredAndSparkleOnlyWithRoom)
{
    const auto host = layers::Layer::make();
    host->setFrame(QRectF(0, 0, 300, 40));
    TimelineClipEffectCueRenderer renderer(2);
    // A 0.01 s cue on a 10 s clip is 0.3 points wide; the last one sits at the very right edge.
    const QList<ClipEffectModel> effects{cueEffect(0, 0.01), cueEffect(2, 3), cueEffect(5, 3), cueEffect(9.99, 0.01)};
    renderer.update(QStringLiteral("video"), 10, effects, false, *host);
    ASSERT_EQ(renderer.cueWindows().size(), 4);
    ASSERT_EQ(host->sublayers().size(), 12u);

    const auto &lines = renderer.lineLayers();
    EXPECT_EQ(lines[0]->frame(), QRectF(0, 40 - 4 - 5, 5, 5)) << "a 0.3-point cue widened to 5";
    EXPECT_EQ(lines[3]->frame().right(), 300) << "pulled back inside";
    EXPECT_EQ(lines[1]->frame().top(), 40 - 4 - 5 - 7);
    EXPECT_EQ(lines[2]->frame().top(), 40 - 4 - 5 - 14);
    EXPECT_EQ(lines[3]->frame().top(), lines[0]->frame().top()) << "rows repeat every third cue";
    EXPECT_EQ(renderer.highlightLayers()[1]->frame(), QRectF(60, 4, 90, 32));

    const auto &sparkles = renderer.sparkleLayers();
    EXPECT_TRUE(sparkles[0]->isHidden()) << "a 5-point cue has no room";
    ASSERT_FALSE(sparkles[1]->isHidden());
    EXPECT_EQ(sparkles[1]->frame(), QRectF(60 + 13 * 0.3, std::max(2.0, lines[1]->frame().top() - 14), 13, 13));
    EXPECT_FALSE(sparkles[1]->path().isEmpty());

    // Lower than 22 points: no sparkle, highlight and line still shown.
    host->setFrame(QRectF(0, 0, 300, 21));
    renderer.layout(host->bounds());
    for (const auto &sparkle : sparkles)
        EXPECT_TRUE(sparkle->isHidden());
    EXPECT_EQ(shownCueLayers(renderer.highlightLayers()), 4);
    EXPECT_EQ(shownCueLayers(lines), 4);

    // Selecting changes the colours only.
    const QRectF before = lines[1]->frame();
    const QColor plain = *lines[1]->backgroundColor();
    renderer.isSelected = true;
    renderer.applySelectionStyle();
    EXPECT_NE(*lines[1]->backgroundColor(), plain);
    EXPECT_EQ(lines[1]->frame(), before);

    // Going down to one cue leaves the other slots hidden with zero frames, in the host.
    renderer.update(QStringLiteral("video"), 10, {cueEffect(2, 3)}, false, *host);
    EXPECT_EQ(host->sublayers().size(), 12u);
    for (int i = 1; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(lines[i]->isHidden());
        EXPECT_EQ(lines[i]->frame(), QRectF());
        EXPECT_EQ(renderer.highlightLayers()[i]->frame(), QRectF());
        EXPECT_TRUE(sparkles[i]->path().isEmpty());
    }

    // Strength 0 draws nothing, nor does a clip that is no video.
    renderer.update(QStringLiteral("video"), 10, {cueEffect(2, 3, 0)}, false, *host);
    EXPECT_EQ(shownCueLayers(lines), 0);
    renderer.update(QStringLiteral("image"), 10, effects, false, *host);
    EXPECT_EQ(shownCueLayers(renderer.highlightLayers()), 0);
}

TEST(ClipEffectCues, TheCueMarksCastADarkShadowOverTheClip)
{
    // A white clip 300 x 40 with one cue from 2 s to 5 s of 10 s: its line spans x 60 to 150.
    const auto host = layers::Layer::make();
    host->setFrame(QRectF(0, 0, 300, 40));
    host->setBackgroundColor(QColor(Qt::white));
    TimelineClipEffectCueRenderer renderer(1);
    renderer.update(QStringLiteral("video"), 10, {cueEffect(2, 3)}, false, *host);
    QImage image(300, 40, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    host->paint(painter, 0);
    painter.end();
    const QRectF line = renderer.lineLayers()[0]->frame();
    ASSERT_EQ(line, QRectF(60, 31, 90, 5));
    // Below the line, outside the highlight (which ends at y 36), the white clip is darkened.
    const QColor under = image.pixelColor(100, 37);
    EXPECT_LT(under.value(), 250) << "the line's shadow";
    // Left of the highlight (which starts at x 60) the highlight's shadow darkens the clip too.
    EXPECT_LT(image.pixelColor(59, 20).value(), 255);
    EXPECT_EQ(image.pixelColor(50, 20).rgb(), QColor(Qt::white).rgb()) << "it fades out within three radii";
}
